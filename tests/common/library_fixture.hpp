// The fixture of every test that touches the library's process-wide state:
// the test starts from the library as it is at load, in a temporary directory
// of its own that is the current directory, and whatever it loaded is
// released afterwards, also when an assertion ended it early.
#pragma once

#include <gtest/gtest.h>

#include "library_state.hpp"
#include "temp_dir.hpp"

namespace valdrin::testing {

// The reset runs in the constructor and the destructor, so fixtures derived
// from this one keep their own SetUp and TearDown without calling these.
class LibraryTest : public ::testing::Test {
 protected:
  LibraryTest() { reset_library_state(); }
  ~LibraryTest() override { reset_library_state(); }

 private:
  ScopedTempDir temp_dir_;
};

template <class Param>
class LibraryTestWithParam : public LibraryTest, public ::testing::WithParamInterface<Param> {};

}  // namespace valdrin::testing
