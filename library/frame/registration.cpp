/*
 * Keeps code handlers and package steps in two fixed tables that registration fills and linear
 * scans read, so an entry's position decides which handler is asked first and which step runs
 * first.
 */
#include "registration.hpp"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace valdrin::frame {

namespace {

// Room for every handler and step set a build registers.
constexpr std::size_t kRoom = 16;

std::array<CodeHandler, kRoom> code_handlers{};
std::size_t n_code_handlers = 0;
std::array<PackageSteps, kRoom> package_steps{};
std::size_t n_package_steps = 0;

[[noreturn]] void table_full(const char* what) {
  std::fprintf(stderr, "valdrin: no room for more %s\n", what);
  std::abort();
}

// The member pointer picks which step to run, so one loop serves the four lifecycle points; an
// entry that left that step null is skipped.
template <class Step>
void run(Step PackageSteps::*step) {
  for (std::size_t k = 0; k < n_package_steps; ++k)
    if (package_steps[k].*step) (package_steps[k].*step)();
}

}  // namespace

void register_code_handler(const CodeHandler& handler) {
  for (std::size_t k = 0; k < n_code_handlers; ++k)
    if (code_handlers[k].first == handler.first && code_handlers[k].last == handler.last) {
      // Overwriting in place keeps the entry's position, and works even when the table is full.
      code_handlers[k] = handler;
      return;
    }
  if (n_code_handlers == kRoom) table_full("code handlers");
  code_handlers[n_code_handlers++] = handler;
}

const CodeHandler* code_handler(int code) {
  for (std::size_t k = 0; k < n_code_handlers; ++k) {
    const CodeHandler& h = code_handlers[k];
    // Ranges may overlap: with 1..10 registered before 5..20, code 7 reaches the second handler
    // only if the first answers NONE.
    if (code >= h.first && code <= h.last && h.value(code) != CodeValue::NONE) return &h;
  }
  return nullptr;
}

void register_package_steps(const PackageSteps& steps) {
  for (std::size_t k = 0; k < n_package_steps; ++k)
    if (std::strcmp(package_steps[k].owner, steps.owner) == 0) {
      // The owner's text is compared, not its address; all four steps are replaced together.
      package_steps[k] = steps;
      return;
    }
  if (n_package_steps == kRoom) table_full("package steps");
  package_steps[n_package_steps++] = steps;
}

void run_model_chosen_steps() { run(&PackageSteps::model_chosen); }
void run_set_up_steps() { run(&PackageSteps::set_up); }
void run_finish_steps() { run(&PackageSteps::finish); }
void run_units_closed_steps() { run(&PackageSteps::units_closed); }

}  // namespace valdrin::frame
