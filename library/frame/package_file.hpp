// Reader of the property-package file: model, species, pure-component data,
// heat-capacity data and the interaction tables in one free-format text file.
#pragma once

#include <cstdint>
#include <string_view>

namespace valdrin::frame {

// Status of a species or entry index in the file that lies outside its table.
inline constexpr int PKG_BAD_INDEX = 5100;
// Status of a read stopped by an internal failure (memory exhausted).
inline constexpr int PKG_INTERNAL_FAILURE = 5200;

// The AssociationScheme code of a scheme token ("2B" gives 11); 0 when unknown.
int scheme_code(std::string_view token);

// Reads the file into the package and runs the model set-up. ierr: 0 success;
// -1 not found; the errno value of a failed open, EISDIR for a folder or
// EINVAL for anything else that is not a regular file (these three leave the
// package as it was); IOSTAT_END for a file that ends early (the package is
// released); or a positive status for a value or index that cannot be taken,
// IOSTAT_BAD_VALUE also for values with which the model cannot be set up
// (the package holds what was read and is not set up).
void read_total(std::string_view file, int32_t& nc, int32_t& ierr);

// read_total, then the default user-level table and the set-up steps of the
// subsystems (registration.hpp).
void setup_package_from_file(std::string_view file, int32_t& nc, int32_t& ierr);

}  // namespace valdrin::frame
