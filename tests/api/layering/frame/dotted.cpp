// A path through another folder that ends in one below: allowed.
#include "flash/../numerics/dense.hpp"
