// A path that climbs out of the library altogether.
#pragma once
#include "numerics/../../CMakeLists.txt"
