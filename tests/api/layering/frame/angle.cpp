// An include in angle brackets that names a file of the library is held to
// the order like any other; a standard header is not the library's.
#include <vector>
#include <flash/flash_options.hpp>
