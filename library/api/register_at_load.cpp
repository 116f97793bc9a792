// Registration when the library is loaded. Belongs to the shared library, and
// compiled into every program that links the static library (whose archive
// would leave out a member that no symbol calls for), so that a program
// calling internal routines directly finds the subsystems registered too.
#include "library_registration.hpp"

namespace {

[[maybe_unused]] const bool registered_at_load = (valdrin::api::register_library(), true);

}  // namespace
