/*
 * Turns Markdown text into tables and fenced blocks, and checks a report excerpt against a full
 * report line by line. The functions share no state: each takes text, splits it into lines or
 * words and returns a new value. A search over all documents goes from the sorted file names
 * through each file's text to its marked blocks. The comparison pairs up lines, then words, and
 * reads words as numbers only where their text differs. A marker that is not found gives an empty
 * result, not an error, so callers have to check the count.
 */
#include "doc_reading.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "library_state.hpp"
#include "temp_dir.hpp"

namespace valdrin::testing {

namespace {

std::string trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  const size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string rtrim(const std::string& s) {
  const size_t b = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? "" : s.substr(0, b + 1);
}

// A number as the reports print it, with the tolerance of its last digit.
bool as_number(const std::string& word, double& value, double& tolerance) {
  char* end = nullptr;
  value = std::strtod(word.c_str(), &end);
  // The whole word must parse, so "300K" stays text, and so do "nan" and "inf", which then match
  // only by equal spelling.
  if (word.empty() || end != word.c_str() + word.size() || !std::isfinite(value)) return false;
  const size_t e = word.find_first_of("Ee");
  if (e != std::string::npos) {
    tolerance = 2e-7 * std::fabs(value) + 1e-300;
    return true;
  }
  const size_t dot = word.find('.');
  const int decimals = dot == std::string::npos ? 0 : static_cast<int>(word.size() - dot - 1);
  // "1.25" has two decimals and gets 0.02; a word without a point gets 2. The last factor keeps a
  // difference of exactly two units from failing through rounding.
  tolerance = 2.0 * std::pow(10.0, -decimals) * (1.0 + 1e-9);
  return true;
}

std::string line_difference(const std::string& shown, const std::string& written) {
  const std::vector<std::string> a = words_of(shown), b = words_of(written);
  if (a.size() != b.size()) return "different words";
  for (size_t k = 0; k < a.size(); ++k) {
    if (a[k] == b[k]) continue;
    double va = 0, vb = 0, ta = 0, tb = 0;
    if (!as_number(a[k], va, ta) || !as_number(b[k], vb, tb)) return "word '" + a[k] + "' is '" + b[k] + "'";
    // Only the shown number's tolerance counts: a shown 7.20 accepts 7.2050, since 0.005 is within
    // 0.02.
    if (std::fabs(va - vb) > ta) return "number " + a[k] + " is " + b[k];
  }
  return "";
}

}  // namespace

std::string doc_text(const std::string& name) { return read_file(source_path("docs/" + name)); }

std::vector<std::string> doc_files() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(source_path("docs")))
    if (entry.path().extension() == ".md") names.push_back(entry.path().filename().string());
  // Directory iteration has no specified order; sorting keeps the order of names and blocks
  // stable.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<TableRow> marked_table(const std::string& text, const std::string& marker) {
  std::vector<TableRow> rows;
  const std::vector<std::string> all = lines(text);
  const std::string tag = "<!-- " + marker + " -->";
  size_t k = 0;
  while (k < all.size() && trim(all[k]) != tag) ++k;
  // Without the marker, k is already past the end here and the result stays empty.
  k += 3;  // the marker, the heading and its separator
  for (; k < all.size() && !all[k].empty() && all[k][0] == '|'; ++k) {
    TableRow row;
    std::string cell;
    const std::string& line = all[k];
    // Starts after the leading bar; a cell is stored only when its closing bar is reached.
    for (size_t c = 1; c < line.size(); ++c) {
      if (line[c] == '|') {
        row.push_back(trim(cell));
        cell.clear();
      } else {
        cell += line[c];
      }
    }
    rows.push_back(row);
  }
  return rows;
}

std::vector<MarkedBlock> marked_blocks(const std::string& text, const std::string& kind, const std::string& doc) {
  std::vector<MarkedBlock> blocks;
  const std::vector<std::string> all = lines(text);
  const std::string open = "<!-- " + kind + ": ";
  for (size_t k = 0; k < all.size(); ++k) {
    const std::string line = trim(all[k]);
    // The 4 stands for the closing "-->" plus at least one character of argument.
    if (line.rfind(open, 0) != 0 || line.size() < open.size() + 4) continue;
    MarkedBlock b;
    b.doc = doc;
    b.argument = trim(line.substr(open.size(), line.size() - open.size() - 3));
    size_t j = k + 1;
    // The fence must open on the very next line, though a language name may follow it; otherwise
    // the marker is passed over.
    if (j >= all.size() || all[j].rfind("```", 0) != 0) continue;
    for (++j; j < all.size() && all[j] != "```"; ++j) b.body += all[j] + "\n";
    blocks.push_back(b);
    // Resumes after the closing fence, so marker lines quoted inside a block are not taken as
    // markers.
    k = j;
  }
  return blocks;
}

std::vector<MarkedBlock> marked_blocks_in_docs(const std::string& kind) {
  std::vector<MarkedBlock> all;
  for (const std::string& name : doc_files()) {
    std::vector<MarkedBlock> b = marked_blocks(doc_text(name), kind, "docs/" + name);
    all.insert(all.end(), b.begin(), b.end());
  }
  return all;
}

std::vector<int> integers_in(const std::string& text) {
  std::vector<int> out;
  for (size_t k = 0; k < text.size();) {
    // A minus directly before a digit is a sign, so "1-3" gives 1 and -3.
    const bool negative = text[k] == '-' && k + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[k + 1]));
    if (std::isdigit(static_cast<unsigned char>(text[k])) || negative) {
      size_t used = 0;
      out.push_back(std::stoi(text.substr(k), &used));
      k += used;
    } else {
      ++k;
    }
  }
  return out;
}

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string flowing_text(const std::string& text) {
  std::string out;
  for (const std::string& w : words_of(text)) out += (out.empty() ? "" : " ") + w;
  return out;
}

std::string compare_excerpt(const std::string& excerpt, const std::string& report) {
  const std::vector<std::string> shown = lines(excerpt), written = lines(report);
  size_t r = 0;
  bool skipping = false;
  for (size_t s = 0; s < shown.size(); ++s) {
    if (trim(shown[s]) == "...") {
      skipping = true;
      continue;
    }
    if (skipping) {
      // The next shown line is the first report line from here on that matches.
      while (r < written.size() && !line_difference(shown[s], written[r]).empty()) ++r;
      skipping = false;
    }
    // Also reached when the search after "..." found no matching line.
    if (r >= written.size()) return "the report ends before the shown line '" + rtrim(shown[s]) + "'";
    const std::string why = line_difference(shown[s], written[r]);
    if (!why.empty())
      return "shown line '" + rtrim(shown[s]) + "' against report line '" + rtrim(written[r]) + "': " + why;
    ++r;
  }
  // Report lines left over are accepted, with or without a final "...".
  return "";
}

}  // namespace valdrin::testing
