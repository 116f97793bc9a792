// The registration of the subsystems with the frame: the family table holds
// the rows of every family once, in the order of the number lists the
// plug-ins check, and registering again changes nothing.
#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "api/library_registration.hpp"
#include "api/model_numbers.hpp"
#include "frame/model_families.hpp"
#include "frame/registration.hpp"
#include "library_fixture.hpp"

namespace valdrin::testing {
namespace {

using Registration = LibraryTest;

std::vector<const frame::ModelFamily*> table() {
  const std::span<const frame::ModelFamily* const> rows = frame::model_family_rows();
  return {rows.begin(), rows.end()};
}

TEST_F(Registration, TheFamilyTableListsTheNumbersThePluginsCheck) {
  const std::vector<const frame::ModelFamily*> rows = table();
  ASSERT_EQ(rows.size(), std::size(api::MODEL_NUMBER_LISTS));
  for (std::size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE(rows[k]->name);
    // The same list, not a copy of it.
    EXPECT_EQ(rows[k]->numbers.data(), api::MODEL_NUMBER_LISTS[k].data());
    EXPECT_EQ(rows[k]->numbers.size(), api::MODEL_NUMBER_LISTS[k].size());
    for (const frame::ModelRow& number : rows[k]->numbers) EXPECT_EQ(number.id, rows[k]->id);
    EXPECT_EQ(&frame::model_family(rows[k]->id), rows[k]);
  }
  // Exactly one row says what an unknown number selects.
  int fallbacks = 0;
  for (const frame::ModelFamily* row : rows) fallbacks += row->fallback != nullptr;
  EXPECT_EQ(fallbacks, 1);
}

TEST_F(Registration, RegisteringAgainChangesNothing) {
  const std::vector<const frame::ModelFamily*> rows = table();
  const frame::CodeHandler* flash_codes = frame::code_handler(-1);
  const frame::CodeHandler* saturation_code = frame::code_handler(-20);
  ASSERT_NE(flash_codes, nullptr);
  ASSERT_NE(saturation_code, nullptr);
  api::register_subsystems();
  EXPECT_EQ(table(), rows);
  EXPECT_EQ(frame::code_handler(-1), flash_codes);
  EXPECT_EQ(frame::code_handler(-20), saturation_code);
  // The gaps of the flash's range belong to no handler.
  EXPECT_EQ(frame::code_handler(-9), nullptr);
  EXPECT_EQ(frame::code_handler(-10), nullptr);
}

}  // namespace
}  // namespace valdrin::testing
