// Diagnostic lines of the classic flash. They are written only while the
// print_level of the flash's state is positive: to the text channel of that number
// (nothing is written while no file is open on it), except the vapour line
// of the results, which goes to the standard output.
//
// A record is one line. Layout helpers beyond the frame's Iw, Fw.d and Ew.d:
// Dw.d (Ew.d with the exponent letter D) and Gw.d (fixed form with four
// trailing blanks where the value suits it, else Ew.d).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "classic_state.hpp"

namespace valdrin::flash::classic {

bool classic_printing(const ClassicFlashState& s);
void classic_print(const ClassicFlashState& s, std::string_view record);
void classic_print_stdout(const ClassicFlashState& s, std::string_view record);

// The pieces of a record one after another.
std::string join(std::initializer_list<std::string_view> pieces);

std::string format_d(double value, int width, int digits);
std::string format_g(double value, int width, int digits);

// n values, per_line to a record, each record lead blanks followed by the
// values as Fw.d; no values give one empty record.
void classic_print_rows(const ClassicFlashState& s, const double* values, int n, int per_line, int lead, int width,
                        int decimals);

}  // namespace valdrin::flash::classic
