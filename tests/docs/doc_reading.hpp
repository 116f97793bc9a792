// Reading the user documentation under docs/ for the tests that hold it to
// the library: its marked tables, its marked blocks (files shown whole,
// excerpts of examples, reports), and a comparison of a shown report with
// one the library writes.
#pragma once

#include <string>
#include <vector>

namespace valdrin::testing {

// Text of a file of docs/ ("" when missing).
std::string doc_text(const std::string& name);
// Names of every file in docs/ ending in .md.
std::vector<std::string> doc_files();

// The table that follows the line "<!-- marker -->": one row of cells per
// table line after the heading and its separator, cells trimmed.
using TableRow = std::vector<std::string>;
std::vector<TableRow> marked_table(const std::string& text, const std::string& marker);

// A fenced block that follows a marker line "<!-- kind: argument -->".
struct MarkedBlock {
  std::string argument;  // what the marker names (a file, a job)
  std::string body;      // the block's lines, each ending in "\n"
  std::string doc;       // the file of docs/ (or README.md) that shows it
};
std::vector<MarkedBlock> marked_blocks(const std::string& text, const std::string& kind, const std::string& doc);
// The marked blocks of a kind over every file of docs/.
std::vector<MarkedBlock> marked_blocks_in_docs(const std::string& kind);

// The integers in a text, in order ("4, 40, 400" gives 4, 40, 400).
std::vector<int> integers_in(const std::string& text);
// Words of a text separated by blanks.
std::vector<std::string> words_of(const std::string& text);
// The text with every run of blanks and line ends made one blank, so that a
// sentence of the documentation is found whatever its line breaks.
std::string flowing_text(const std::string& text);

// Compares a report excerpt shown in the documentation with a report: the
// excerpt's lines match consecutive report lines, except that a line "..."
// stands for any number of report lines. Words must be equal; numbers may
// differ by two units of their last printed digit (exponent forms by 2e-7
// relative). Returns "" when they match, otherwise what differs.
std::string compare_excerpt(const std::string& excerpt, const std::string& report);

}  // namespace valdrin::testing
