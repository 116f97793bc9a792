// A header at the bottom layer.
#pragma once
