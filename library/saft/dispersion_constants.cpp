/*
 * Holds two coefficient sets as constants and a writable copy that the dispersion routines read.
 * Selecting a set overwrites that copy, including values put in through the matrix call.
 * Coefficients cached by dispersion_composition_terms keep the old values until that stage runs
 * again.
 */
#include "dispersion_constants.hpp"

#include <algorithm>
#include <cstddef>

namespace valdrin::saft {

// the PC-SAFT papers (2001).
const DispersionConstants uc_published = {{
    {0.9105631445, 0.6361281449, 2.6861347891, -26.547362491, 97.759208784, -159.59154087, 91.297774084},
    {-0.3084016918, 0.1860531159, -2.5030047259, 21.419793629, -65.255885330, 83.318680481, -33.746922930},
    {-0.0906148351, 0.4527842806, 0.5962700728, -1.7241829131, -4.1302112531, 13.776631870, -8.6728470368},
    {0.7240946941, 2.2382791861, -4.0025849485, -21.003576815, 26.855641363, 206.55133841, -355.60235612},
    {-0.5755498075, 0.6995095521, 3.8925673390, -17.215471648, 192.67226447, -161.82646165, -165.20769346},
    {0.0976883116, -0.2557574982, -9.1558561530, 20.642075974, -38.804430052, 93.626774077, -29.666905585},
}};

const DispersionConstants uc_refit = {{
    {0.961597, 0.414449, 0.689253, -7.43899, 31.8755, -54.8833, 27.3613},
    {-0.333416, 0.35844, -0.219088, 0.285586, 5.88256, -22.4931, 21.2109},
    {-0.0632483, 0.287134, -0.105309, 7.16607, -37.5008, 68.8002, -40.3177},
    {0.548398, 2.07176, -1.84013, -29.9683, 160.445, -206.106, 51.6201},
    {-0.277226, 0.0621105, 4.2964, -39.9453, 214.911, -232.563, 60.9734},
    {-0.150684, -0.507877, 1.24227, -48.7052, 63.1155, 205.38, -262.437},
}};

// Must stay below uc_refit: objects in one translation unit are initialised in order of
// definition, and this one copies it.
DispersionConstants uc_current = uc_refit;

void select_dispersion_constants(int flag) {
  uc_current = flag != 0 ? uc_refit : uc_published;
  uc_mode = flag != 0 ? 2 : 0;
}

void set_hard_chain_variant(int v) { hard_chain_variant = std::clamp(v, 0, 2); }

void dispersion_constant_matrix(int iopt, double* ucmat) {
  for (int c = 0; c < 7; ++c)
    for (int r = 0; r < 6; ++r) {
      // Column-major index: row 2, column 3 is element 2 + 6 * 3 = 20, so ucmat must hold 42
      // doubles. Copying in leaves uc_mode unchanged.
      double& m = ucmat[r + 6 * c];
      double& u = uc_current[static_cast<size_t>(r)][static_cast<size_t>(c)];
      if (iopt == 1)
        u = m;
      else
        m = u;
    }
}

}  // namespace valdrin::saft
