// The stability test reaching up into the flash: refused like any other upward include.
#include "flash/flash_options.hpp"
