/*
 * Cuts a package file down to chosen components by working on its text lines. The three
 * per-component blocks are copied line by line in the order asked, the pair tables are filtered
 * and renumbered to match, and the result is written to disk and loaded through the library's own
 * reader.
 */
#include "package_subset.hpp"

#include <cstdint>
#include <fstream>
#include <sstream>

#include "api/valdrin.h"

namespace valdrin::testing {

namespace {

// Lines of comment before each block of the package file: after the model
// line, after the identities and after the pure-component data.
constexpr int kCommentsAfterModel = 2, kCommentsBeforeRecords = 4;

}  // namespace

bool load_package_subset(const std::string& file, const std::vector<int>& components) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  if (lines.size() < 4) return false;
  const size_t nc = static_cast<size_t>(std::stoi(lines[1]));
  // With nc = 3 the identities start at line index 6, the pure-component data at 13 and the third
  // block at 20, which leaves p at 23, the comment line before the first table.
  size_t p = 4 + kCommentsAfterModel;
  auto block = [&](size_t from) { return std::vector<std::string>(lines.begin() + from, lines.begin() + from + nc); };
  const std::vector<std::string> ids = block(p);
  p += nc + kCommentsBeforeRecords;
  const std::vector<std::string> pure = block(p);
  p += nc + kCommentsBeforeRecords;
  const std::vector<std::string> extra = block(p);
  p += nc;
  auto position = [&](int c) {
    for (size_t k = 0; k < components.size(); ++k)
      if (components[k] == c) return static_cast<int>(k) + 1;
    // Zero marks a component left out, as kept ones count from 1.
    return 0;
  };
  std::ostringstream out;
  out << "subset of " << file << "\n" << components.size() << "\nmodel\n" << lines[3] << "\n-\n-\n";
  for (int c : components) out << ids[static_cast<size_t>(c - 1)] << "\n";
  out << "-\n-\n-\n-\n";
  for (int c : components) out << pure[static_cast<size_t>(c - 1)] << "\n";
  out << "-\n-\n-\n-\n";
  for (int c : components) out << extra[static_cast<size_t>(c - 1)] << "\n";
  // The binary interaction, Huron-Vidal/NRTL and cross-association tables:
  // the entries among the components kept, renumbered.
  for (int table = 0; table < 3 && p + 1 < lines.size(); ++table) {
    ++p;
    const int count = std::stoi(lines[p++]);
    std::vector<std::string> kept;
    for (int r = 0; r < count && p < lines.size(); ++r) {
      std::istringstream entry(lines[p++]);
      int i = 0, j = 0;
      entry >> i >> j;
      std::string rest;
      std::getline(entry, rest);
      // With components {3, 1}, an entry "1 3 0.05" becomes "2 1 0.05": the pair keeps its order
      // and the rest of the line is copied untouched.
      if (position(i) && position(j)) kept.push_back(std::to_string(position(i)) + " " + std::to_string(position(j)) + rest);
    }
    out << "-\n" << kept.size() << "\n";
    for (const std::string& k : kept) out << k << "\n";
  }
  const std::string name = "subset.dat";
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // read back.
  std::ofstream(name) << out.str();
  int32_t n = 0, ierr = 0;
  SETUPPPKG_FROMFILE(name.c_str(), &n, &ierr, static_cast<int32_t>(name.size()));
  return ierr == 0 && n == static_cast<int32_t>(components.size());
}

}  // namespace valdrin::testing
