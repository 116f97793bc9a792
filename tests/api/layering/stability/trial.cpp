// An upward include of the kind still excused by default.
#include "flash/flash_options.hpp"
