// A path that climbs out of its own folder with "..": it names a file of
// the flash, above the stability test, and is refused as such.
#include "stability/../flash/flash_options.hpp"
