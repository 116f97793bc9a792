// Inline definitions in a file of another extension: their includes count too.
#include "frame/limits.hpp"
