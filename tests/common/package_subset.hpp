// A package of some of the components of a package file: their records and
// the interaction entries among them, written to a package file of their own
// in the current directory (the test's temporary directory) and read from
// there, as a host that keeps a pair of a larger package would make it.
#pragma once

#include <string>
#include <vector>

namespace valdrin::testing {

// Reads the package file (a path), keeps the components given (1-based, in
// the order given) and loads them with SETUPPPKG_FROMFILE; true when the
// package is set up.
bool load_package_subset(const std::string& file, const std::vector<int>& components);

}  // namespace valdrin::testing
