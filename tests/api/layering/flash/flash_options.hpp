#pragma once
#include "frame/registry.hpp"
