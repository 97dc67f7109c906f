// Whether a row still reads as the scan read it, apart from a clock running
// in it: a value that moved by about the time since the scan ("5 min ago"
// to "6 min ago", "00:42" to "00:44"). Any other change (an identifier, a
// date, a price, a count, a time of day far off, a word, a number beside
// the clock, a clock told to count up ("ago") or down ("left") that ran
// the other way) reads otherwise.
#pragma once
#include <string_view>

namespace qv {

// `was` and `now` are row keys (tree/rows.hpp: white space runs as one
// space, the texts of different elements kept apart, cut to kRowChars
// characters); `seconds` is the time since the scan read
// `was`. Two rows cut at the limit are compared as far as both go.
bool row_reads_as_scanned(std::string_view was, std::string_view now, double seconds);

}  // namespace qv
