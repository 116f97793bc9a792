/*
 * Keeps recent compositions in a fixed ring of entries, each linked into a hash chain chosen by
 * the cell of its key. size_composition_store empties and sizes the store; add_composition then
 * fills the entries in order and, once the ring is full, overwrites the oldest. A chain head
 * counts only while its stamp equals the current generation.
 */
#include "composition_store.hpp"

namespace valdrin::stability {

void size_composition_store(CompositionStore& s, int room, int entries, double reach) {
  const size_t n = entries > 0 && room > 0 ? static_cast<size_t>(entries) : 0;
  // Twice as many chains as entries, a power of two.
  size_t chains = 1;
  int bits = 0;
  // For 5 entries this gives 16 chains and bits = 4, so shift is 60 and chain_of keeps the top
  // four bits of its product.
  while (n > 0 && chains < 2 * n) {
    chains *= 2;
    ++bits;
  }
  if (n == 0) chains = 0;
  s.capacity = static_cast<int32_t>(n);
  s.shift = 64 - bits;
  s.reach = reach;
  s.y.assign(n * static_cast<size_t>(room > 0 ? room : 0), 0.0);
  s.z.assign(n, 0.0);
  s.cell.assign(n, 0);
  s.tag.assign(n, 0);
  s.reqph.assign(n, 0);
  s.next.assign(n, -1);
  s.head.assign(chains, -1);
  s.stamp.assign(chains, 0);
  s.generation = 1;
  s.count = 0;
  if (n == 0) {
    for (auto* v : {&s.y, &s.z}) v->shrink_to_fit();
    s.cell.shrink_to_fit();
    s.tag.shrink_to_fit();
    s.reqph.shrink_to_fit();
    s.next.shrink_to_fit();
    s.head.shrink_to_fit();
    s.stamp.shrink_to_fit();
  }
}

namespace {

uint64_t chain_of(const CompositionStore& s, int64_t cell) {
  return (static_cast<uint64_t>(cell) * 0x9E3779B97F4A7C15ull) >> s.shift;
}

}  // namespace

int add_composition(CompositionStore& s, int nc, const double* y, double key, double Z, int reqph, int tag) {
  // Without entries shift is 64, which chain_of could not use, and the modulo below would divide
  // by zero.
  if (s.capacity <= 0) return -1;
  const int32_t e = s.count % s.capacity;
  const size_t k = static_cast<size_t>(e);
  // Unlinking comes before the cell is overwritten, because the old cell leads to the chain.
  if (s.count >= s.capacity) {
    // The ring is full: entry e leaves the chain it is on.
    const uint64_t h = chain_of(s, s.cell[k]);
    if (s.stamp[h] == s.generation) {
      if (s.head[h] == e) {
        s.head[h] = s.next[k];
      } else {
        for (int32_t p = s.head[h]; p >= 0; p = s.next[static_cast<size_t>(p)])
          if (s.next[static_cast<size_t>(p)] == e) {
            s.next[static_cast<size_t>(p)] = s.next[k];
            break;
          }
      }
    }
  }
  // Entries lie nc apart, so nc must stay the same between calls and not exceed room.
  double* to = s.y.data() + k * static_cast<size_t>(nc);
  for (int i = 0; i < nc; ++i) to[i] = y[i];
  s.z[k] = Z;
  s.cell[k] = composition_cell(s, key);
  s.tag[k] = tag;
  s.reqph[k] = static_cast<int8_t>(reqph);
  const uint64_t h = chain_of(s, s.cell[k]);
  if (s.stamp[h] != s.generation) {
    s.stamp[h] = s.generation;
    s.head[h] = -1;
  }
  s.next[k] = s.head[h];
  s.head[h] = e;
  ++s.count;
  return e;
}

}  // namespace valdrin::stability
