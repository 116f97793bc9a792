// Compositions kept during one stability test and found again by distance:
// the starts of its trials (a start repeated on the same root is not run
// again) and the iterates of its substitution runs (a run that meets
// another run's path follows it from there on).
//
// A lookup asks whether a kept composition lies within the store's reach of
// a given one (sum of |y_i - y'_i|). Each composition is filed under the
// cell floor(key / reach) of its composition_key, a weighted sum of its
// mole fractions with weights in (0, 1]: two compositions within the reach
// have keys within the reach, so their cells differ by at most one, and a
// lookup reads the chains of three cells instead of every kept composition.
// The entries form a ring of fixed capacity (the latest are kept); the
// arrays are sized at set-up and a test starts a new generation, so nothing
// is cleared or allocated per test.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace valdrin::stability {

struct CompositionStore {
  // ---- sized at set-up (size_composition_store) ----
  int32_t capacity = 0;  // entries kept
  int32_t shift = 64;    // 64 - log2(number of chains)
  std::vector<double> y;        // room x capacity: the compositions (leading dimension: the test's count)
  std::vector<double> z;        // capacity: compressibility factor of each entry
  std::vector<int64_t> cell;    // capacity
  std::vector<int32_t> tag;     // capacity: what the caller tells entries apart by (the run of a path point)
  std::vector<int8_t> reqph;    // capacity: the root asked for
  std::vector<int32_t> next;    // capacity: the next entry of the same chain, -1 at its end
  std::vector<int32_t> head;    // chains: the first entry of each chain
  std::vector<uint32_t> stamp;  // chains: the generation a chain's head belongs to

  // ---- one test ----
  uint32_t generation = 1;
  int32_t count = 0;  // entries added in this generation (the ring wraps at capacity)
  double reach = 0.0;
};

// Sizes the store for `entries` compositions of up to room components with
// the lookup distance reach (0 entries frees it).
void size_composition_store(CompositionStore& s, int room, int entries, double reach);

// Starts a new test: every entry is forgotten.
inline void clear_composition_store(CompositionStore& s) {
  s.count = 0;
  if (++s.generation == 0) {
    // The counter wrapped: stamps of an old generation could match again.
    for (auto& v : s.stamp) v = 0;
    s.generation = 1;
  }
}

// The cell of a key.
inline int64_t composition_cell(const CompositionStore& s, double key) {
  return static_cast<int64_t>(std::floor(key / s.reach));
}

// Calls found(e) for every kept entry e whose key lies within the reach of
// key, in no particular order, until found returns true; returns whether
// one did. found checks the rest (composition, root, tag).
template <class Found>
bool find_composition(const CompositionStore& s, double key, const Found& found) {
  if (s.capacity <= 0 || s.count == 0) return false;
  const int64_t c = composition_cell(s, key);
  for (int64_t d = -1; d <= 1; ++d) {
    const uint64_t h = (static_cast<uint64_t>(c + d) * 0x9E3779B97F4A7C15ull) >> s.shift;
    if (s.stamp[h] != s.generation) continue;
    for (int32_t e = s.head[h]; e >= 0; e = s.next[static_cast<size_t>(e)]) {
      const size_t k = static_cast<size_t>(e);
      if (s.cell[k] != c + d) continue;
      if (found(e)) return true;
    }
  }
  return false;
}

// Files the composition y (nc mole fractions) with its key, Z, root request
// and tag, in place of the oldest entry once the ring is full; returns its
// entry.
int add_composition(CompositionStore& s, int nc, const double* y, double key, double Z, int reqph, int tag);

// The composition of entry e (nc values).
inline const double* stored_composition(const CompositionStore& s, int nc, int e) {
  return s.y.data() + static_cast<size_t>(e) * static_cast<size_t>(nc);
}

}  // namespace valdrin::stability
