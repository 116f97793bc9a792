// Includes its own folder and the layer below, which is allowed, and the
// flash above it, which is not.
#include "registry.hpp"
#include "numerics/dense.hpp"
#include "flash/flash_options.hpp"
