// cubic and saft sit side by side: neither includes the other.
#include "saft/saft_row.hpp"
