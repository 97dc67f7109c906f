#include "controller/press/row_clock.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tree/rows.hpp"

namespace qv {
namespace {

// What a clock may move by beyond the time since the scan: the scan's
// moment and the page's drawing of its clock are a little apart.
constexpr double kSlackSeconds = 2.0;
// Digits of one part of a clock at most.
constexpr size_t kMostDigits = 12;

bool digit(char c) { return c >= '0' && c <= '9'; }
bool lower(char c) { return c >= 'a' && c <= 'z'; }

// The words a running clock counts in, longest first in each family, and
// the seconds of each.
struct Unit {
  std::string_view word;
  double seconds;
};
constexpr std::array<Unit, 15> kUnits{{{"seconds", 1},
                                       {"second", 1},
                                       {"secs", 1},
                                       {"sec", 1},
                                       {"s", 1},
                                       {"minutes", 60},
                                       {"minute", 60},
                                       {"mins", 60},
                                       {"min", 60},
                                       {"m", 60},
                                       {"hours", 3600},
                                       {"hour", 3600},
                                       {"hrs", 3600},
                                       {"hr", 3600},
                                       {"h", 3600}}};
// Words a clock's unit may run into where a row was read without its white
// space ("5minago").
constexpr std::array<std::string_view, 2> kClockTails{"ago", "left"};

std::string_view after_space(std::string_view text) { return text.starts_with(' ') ? text.substr(1) : text; }

// The unit a text after a number starts with (after one space), and the
// length of both; none when the word there is another ("5 seats", "3
// hotels").
std::optional<std::pair<Unit, size_t>> unit_at(std::string_view text) {
  const size_t space = text.size() - after_space(text).size();
  text = after_space(text);
  for (const Unit& u : kUnits) {
    if (text.substr(0, u.word.size()) != u.word) continue;
    const std::string_view rest = text.substr(u.word.size());
    if (rest.empty() || !lower(rest.front()) ||
        std::any_of(kClockTails.begin(), kClockTails.end(), [&](std::string_view t) { return rest.starts_with(t); }))
      return std::make_pair(u, space + u.word.size());
  }
  return std::nullopt;
}

// A row read as its texts and its values. A value is a clock counted in
// units ("1h 5m"), a clock written with colons ("00:42", "1:02:03"), or any
// other number, compared as it is written. A number never runs across a
// space: "Gate 3 0s" is a gate and a clock, not "30s".
struct Item {
  enum Kind { Text, Exact, Units, Colons } kind = Text;
  std::string_view text;       // Text, Exact
  double value = 0.0;          // Units: in seconds
  double unit = 0.0;           // Units: its smallest unit
  std::vector<double> parts;   // Colons
  int runs = 0;                // Units: +1 counting up ("ago"), -1 down ("left"), 0 either
};

// How a clock counted in units runs, by the word after it.
int runs_of(std::string_view rest) {
  rest = after_space(rest);
  if (rest.starts_with("ago")) return 1;
  if (rest.starts_with("left")) return -1;
  return 0;
}

std::optional<double> number_of(std::string_view digits) {
  if (digits.empty() || digits.size() > kMostDigits) return std::nullopt;
  double v = 0.0;
  for (char c : digits) v = v * 10.0 + (c - '0');
  return v;
}

// "11:45" or "1:02:03": parts after the first of two digits below 60.
std::optional<std::vector<double>> colon_parts(std::string_view number) {
  std::vector<double> out;
  size_t start = 0;
  for (;;) {
    const size_t end = std::min(number.find(':', start), number.size());
    const std::string_view part = number.substr(start, end - start);
    auto v = number_of(part);
    if (!v || (!out.empty() && (part.size() != 2 || *v >= 60.0))) return std::nullopt;
    out.push_back(*v);
    if (end == number.size()) break;
    start = end + 1;
  }
  if (out.size() < 2 || out.size() > 3) return std::nullopt;
  return out;
}

std::vector<Item> items_of(std::string_view row) {
  // Numbers (digits joined by one ':', '.' or ',' between digits) and the
  // texts between them.
  std::vector<std::string_view> tokens;
  for (size_t i = 0; i < row.size();) {
    size_t j = i;
    if (digit(row[i])) {
      while (j < row.size() &&
             (digit(row[j]) || ((row[j] == ':' || row[j] == '.' || row[j] == ',') && j + 1 < row.size() &&
                                digit(row[j + 1]) && j > i)))
        ++j;
    } else {
      while (j < row.size() && !digit(row[j])) ++j;
    }
    tokens.push_back(row.substr(i, j - i));
    i = j;
  }
  std::vector<Item> out;
  const auto text = [&](std::string_view t) {
    if (t.find_first_not_of(' ') != std::string_view::npos) out.push_back({Item::Text, t});
  };
  for (size_t k = 0; k < tokens.size(); ++k) {
    const std::string_view t = tokens[k];
    if (!digit(t.front())) {
      text(t);
      continue;
    }
    const bool plain = std::all_of(t.begin(), t.end(), digit);
    if (t.find(':') != std::string_view::npos && t.find_first_of(".,") == std::string_view::npos) {
      if (auto parts = colon_parts(t)) {
        out.push_back({Item::Colons, t, 0.0, 0.0, std::move(*parts)});
        continue;
      }
    }
    // A count of units, maybe followed by counts of smaller ones ("1h5m").
    std::optional<std::pair<Unit, size_t>> unit;
    if (plain && number_of(t) && k + 1 < tokens.size()) unit = unit_at(tokens[k + 1]);
    if (!unit) {
      out.push_back({Item::Exact, t});
      continue;
    }
    Item clock{Item::Units, {}, *number_of(t) * unit->first.seconds, unit->first.seconds, {}};
    std::string_view rest = tokens[k + 1].substr(unit->second);
    ++k;
    while (rest.find_first_not_of(' ') == std::string_view::npos && k + 2 < tokens.size() &&
           std::all_of(tokens[k + 1].begin(), tokens[k + 1].end(), digit)) {
      auto smaller = unit_at(tokens[k + 2]);
      auto n = number_of(tokens[k + 1]);
      if (!smaller || !n || smaller->first.seconds >= clock.unit) break;
      clock.value += *n * smaller->first.seconds;
      clock.unit = smaller->first.seconds;
      rest = tokens[k + 2].substr(smaller->second);
      k += 2;
    }
    clock.runs = runs_of(rest);
    out.push_back(std::move(clock));
    text(rest);
  }
  return out;
}

// Whether a clock counted in `unit` seconds moved by about `seconds`, the
// way it runs (`runs`, as Item's) where that is told.
bool moved_by_about(double was, double now, double unit, double seconds, int runs = 0) {
  if (runs != 0 && (now - was) * runs < -kSlackSeconds) return false;
  return std::fabs(now - was) <= seconds + unit + kSlackSeconds;
}

// Two texts alike but for spaces.
bool same_text(std::string_view a, std::string_view b) {
  const auto bare = [](std::string_view s) {
    std::string out;
    for (char c : s)
      if (c != ' ') out += c;
    return out;
  };
  return a == b || bare(a) == bare(b);
}

bool same_item(const Item& a, const Item& b, double seconds) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Item::Text: return same_text(a.text, b.text);
    case Item::Exact: return a.text == b.text;
    case Item::Units:
      return a.unit == b.unit && a.runs == b.runs && moved_by_about(a.value, b.value, a.unit, seconds, a.runs);
    case Item::Colons: {
      if (a.parts.size() != b.parts.size()) return false;
      if (a.parts == b.parts) return true;
      // Read as minutes and seconds or as hours and minutes ("00:42"),
      // or as hours, minutes and seconds.
      const auto in = [&](const std::vector<double>& p, double top) {
        double v = 0.0, u = top;
        for (double part : p) {
          v += part * u;
          u /= 60.0;
        }
        return v;
      };
      const double smallest = a.parts.size() == 3 ? 1.0 : 60.0;
      if (moved_by_about(in(a.parts, 3600.0), in(b.parts, 3600.0), smallest, seconds)) return true;
      return a.parts.size() == 2 && moved_by_about(in(a.parts, 60.0), in(b.parts, 60.0), 1.0, seconds);
    }
  }
  return false;
}

size_t chars_of(std::string_view s) {
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

bool row_reads_as_scanned(std::string_view was, std::string_view now, double seconds) {
  if (was == now) return true;
  if (!std::isfinite(seconds) || seconds < 0.0) seconds = 0.0;
  std::vector<Item> a = items_of(was), b = items_of(now);
  // A row cut at the limit may end inside a number or a word: its last item
  // is left, and the two are compared as far as both go.
  const bool was_cut = chars_of(was) >= kRowChars, now_cut = chars_of(now) >= kRowChars;
  if (was_cut && !a.empty()) a.pop_back();
  if (now_cut && !b.empty()) b.pop_back();
  if (was_cut || now_cut) {
    const size_t n = std::min(a.size(), b.size());
    if (n == 0) return false;
    a.resize(n);
    b.resize(n);
  }
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!same_item(a[i], b[i], seconds)) return false;
  return true;
}

}  // namespace qv
