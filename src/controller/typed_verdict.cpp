#include "controller/typed_verdict.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/text.hpp"

namespace qv {

std::u32string folded(std::string_view s, bool drop_space) {
  const std::string low = to_lower_unicode(s);
  std::u32string out;
  out.reserve(low.size());
  for (size_t i = 0; i < low.size();) {
    const char32_t c = utf8_next(low, i);
    if (!drop_space || !is_unicode_space(c)) out.push_back(c);
  }
  return out;
}

namespace {

// ------------------------------------------------------------ the verdict
//
// A text is read as its letters and digits in order, with what stands
// between each one and the one before it (nothing, white space, or other
// separators), which digit runs a minus sign leads, and which separator is
// a number's decimal point. A formatter may add, change or move separators
// and change white space and letter case; it may not join, drop or add a
// letter or digit, except an affix apart from the text and zeros after a
// number's decimal point.

enum class CharKind : uint8_t { Digit, Letter, Space, Mark };

CharKind kind_of(char32_t c) {
  if (c >= U'0' && c <= U'9') return CharKind::Digit;
  if (is_unicode_space(c)) return CharKind::Space;
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') ? CharKind::Letter : CharKind::Mark;
  if (c <= 0x9F) return CharKind::Mark;  // control characters
  if (c <= 0xBF) return c == 0xAA || c == 0xB5 || c == 0xBA ? CharKind::Letter : CharKind::Mark;
  if (c == 0xD7 || c == 0xF7) return CharKind::Mark;
  // General punctuation, currency signs, letter-like symbols, arrows,
  // mathematical and technical signs, CJK and full-width punctuation,
  // the byte order mark.
  if ((c >= 0x2000 && c <= 0x23FF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFE30 && c <= 0xFE4F) ||
      (c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) ||
      (c >= 0xFF5B && c <= 0xFF65) || c == 0xFEFF)
    return CharKind::Mark;
  return CharKind::Letter;
}

bool is_digit32(char32_t c) { return c >= U'0' && c <= U'9'; }

// What stands between a letter or digit and the one before it.
enum class GapKind : uint8_t { None, Space, Mark };

struct Gap {
  GapKind kind = GapKind::None;
  bool space = false;      // white space is among the separators
  char32_t point = 0;      // the separator is just one "." or ","
  bool decimal = false;    // it is a number's decimal point
};

struct Tokens {
  std::u32string chars;     // the letters and digits
  std::vector<Gap> gaps;    // gaps[i]: between chars[i - 1] and chars[i]
  std::vector<bool> minus;  // chars[i] starts a digit run a minus sign leads
  std::vector<bool> frac;   // chars[i] is a digit of a number with a decimal point
  std::vector<size_t> at;   // where chars[i] stands in the text read
};

Tokens tokenize(const std::u32string& s) {
  Tokens t;
  std::u32string sep;
  for (size_t k = 0; k < s.size(); ++k) {
    const char32_t c = s[k];
    const CharKind kind = kind_of(c);
    if (kind == CharKind::Space || kind == CharKind::Mark) {
      sep.push_back(c);
      continue;
    }
    Gap g;
    if (!sep.empty()) {
      g.space = std::any_of(sep.begin(), sep.end(), [](char32_t x) { return is_unicode_space(x); });
      g.kind = std::all_of(sep.begin(), sep.end(), [](char32_t x) { return is_unicode_space(x); }) ? GapKind::Space
                                                                                                    : GapKind::Mark;
      if (sep.size() == 1 && (sep[0] == U'.' || sep[0] == U',')) g.point = sep[0];
    }
    // A minus sign leads a number (-5, $-5, -$5) when it does not stand
    // right after a letter or digit (4111-1111, AB-12).
    bool minus = false;
    if (kind == CharKind::Digit)
      for (size_t m = t.chars.empty() ? 0 : 1; m < sep.size() && !minus; ++m)
        minus = sep[m] == U'-' || sep[m] == 0x2212;
    t.gaps.push_back(t.chars.empty() ? Gap{} : g);
    t.chars.push_back(c);
    t.minus.push_back(minus);
    t.at.push_back(k);
    sep.clear();
  }
  // A number runs over digit runs parted by separators without white
  // space; its last single "." or "," is its decimal point when that mark
  // stands once in it and is not a thousands group (three digits after a
  // lone mark: 1,000 or 1.000).
  t.frac.assign(t.chars.size(), false);
  const size_t n = t.chars.size();
  for (size_t a = 0; a < n;) {
    if (!is_digit32(t.chars[a])) {
      ++a;
      continue;
    }
    size_t b = a + 1;
    while (b < n && is_digit32(t.chars[b]) &&
           (t.gaps[b].kind == GapKind::None || (t.gaps[b].kind == GapKind::Mark && !t.gaps[b].space)))
      ++b;
    size_t last = 0, same = 0;
    bool other = false;
    for (size_t k = a + 1; k < b; ++k)
      if (t.gaps[k].point != 0) last = k;
    if (last != 0) {
      for (size_t k = a + 1; k < b; ++k) {
        if (t.gaps[k].point == t.gaps[last].point) ++same;
        if (t.gaps[k].point != 0 && t.gaps[k].point != t.gaps[last].point && k < last) other = true;
      }
      size_t run = 1;
      while (last + run < b && t.gaps[last + run].kind == GapKind::None) ++run;
      if (same == 1 && (run != 3 || other)) {
        t.gaps[last].decimal = true;
        for (size_t k = a; k < b; ++k) t.frac[k] = true;
      }
    }
    a = b;
  }
  return t;
}

// How far an affix the page adds before or after the text may reach.
constexpr size_t kAffixRuns = 3;
constexpr size_t kAffixChars = 24;

// Whether chars[k] starts a new run: a separator or a change between
// letter and digit parts it from the one before.
bool parted(const Tokens& t, size_t k) {
  if (k == 0 || k >= t.chars.size()) return true;
  if (t.gaps[k].kind == GapKind::None) return is_digit32(t.chars[k - 1]) != is_digit32(t.chars[k]);
  // A digit after digits with only a point between continues the number.
  return !(t.gaps[k].point != 0 && is_digit32(t.chars[k - 1]) && is_digit32(t.chars[k]));
}

// Whether chars [a, b) of `n` may be an affix the page added to `t`.
// Letters beside letters count only when a mark parts them (https://,
// mailto:); a word after a space is more text (an inline completion).
bool affix(const Tokens& n, size_t a, size_t b, const Tokens& t) {
  if (a >= b) return true;
  const size_t edge = a == 0 ? b : a;  // the first letter or digit after the gap between them
  if (edge < n.chars.size() && !is_digit32(n.chars[edge - 1]) && !is_digit32(n.chars[edge]) &&
      n.gaps[edge].kind != GapKind::Mark)
    return false;
  if (b - a > kAffixChars) return false;
  size_t runs = 0;
  for (size_t k = a; k < b; ++k)
    if (k == a || n.gaps[k].kind != GapKind::None || is_digit32(n.chars[k - 1]) != is_digit32(n.chars[k])) ++runs;
  if (runs > kAffixRuns) return false;
  // The text again beside itself is no affix.
  return t.chars.empty() || n.chars.substr(a, b - a).find(t.chars) == std::u32string::npos;
}

// Where `n` holds `t` as a formatter may have written it: [start, end) of
// its letters and digits, the rest being affixes; nullopt when it does not.
std::optional<std::pair<size_t, size_t>> formatted_at(const Tokens& t, const Tokens& n) {
  if (t.chars.empty()) {
    // An empty text: a field that shows a zero in its format.
    for (char32_t c : n.chars)
      if (c != U'0') return std::nullopt;
    return std::make_pair(size_t{0}, n.chars.size());
  }
  const size_t tn = t.chars.size(), nn = n.chars.size();
  for (size_t p = 0; p <= kAffixChars && p < nn; ++p) {
    if (n.chars[p] != t.chars[0] || !parted(n, p) || !affix(n, 0, p, t)) continue;
    // Per number of the text: whether a separator of it was dropped, and
    // whether the field parts its digits anywhere.
    bool dropped = false, parts = false, ok = true;
    size_t j = p;
    for (size_t i = 0; i < tn && ok; ++i) {
      if (j >= nn || n.chars[j] != t.chars[i] || n.minus[j] != t.minus[i]) {
        ok = false;
        break;
      }
      if (i > 0) {
        const Gap& tg = t.gaps[i];
        const Gap& ng = n.gaps[j];
        const bool digits = is_digit32(t.chars[i - 1]) && is_digit32(t.chars[i]);
        const bool one_number = digits && (tg.kind == GapKind::None || (tg.kind == GapKind::Mark && !tg.space));
        if (one_number) {
          if (ng.kind != GapKind::None) parts = true;
        } else if (dropped && parts) {
          ok = false;
          break;
        } else {
          dropped = parts = false;
        }
        if (digits && tg.decimal) {
          if (ng.kind != GapKind::Mark) ok = false;
        } else if (digits && ng.decimal) {
          ok = false;  // a decimal point put into the number
        } else if (tg.kind == GapKind::Mark && ng.kind == GapKind::None) {
          if (one_number) dropped = true;  // fine when the field parts none of the number's digits
          else if (!digits) ok = false;    // ada.lovelace, ab-12 joined
        }
      }
      // Zeros after the end of a number: more of its decimals, or a
      // decimal point the page added with zeros only.
      if (ok && is_digit32(t.chars[i]) && (i + 1 == tn || !is_digit32(t.chars[i + 1]))) {
        if (t.frac[i]) {
          while (j + 1 < nn && n.chars[j + 1] == U'0' && n.gaps[j + 1].kind == GapKind::None) ++j;
        } else if (j + 1 < nn && n.gaps[j + 1].decimal) {
          size_t k = j + 1;
          while (k < nn && n.chars[k] == U'0' && (k == j + 1 || n.gaps[k].kind == GapKind::None)) ++k;
          if (k == nn || n.gaps[k].kind != GapKind::None || !is_digit32(n.chars[k])) j = k - 1;
        }
      }
      ++j;
    }
    if (!ok || (dropped && parts)) continue;
    if (j < nn && (!parted(n, j) || !affix(n, j, nn, t))) continue;
    return std::make_pair(p, j);
  }
  return std::nullopt;
}

// How many places of a text the old text is looked for at.
constexpr int kOldTextPlaces = 16;

}  // namespace

TypedVerdict judge_typed_text(std::string_view before, std::string_view now, std::string_view text,
                              bool password) {
  if (now == text) return TypedVerdict::Holds;
  if (now == before) return TypedVerdict::NotTaken;
  const std::string_view old_raw = trim_ws(before);
  if (password) {
    // A password field holds the text exactly; the old text beside it is
    // told as such.
    if (!old_raw.empty() && now.size() == old_raw.size() + text.size()) {
      for (size_t at = now.find(old_raw); at != std::string_view::npos; at = now.find(old_raw, at + 1)) {
        std::string rest(now.substr(0, at));
        rest += now.substr(at + old_raw.size());
        if (rest == text) return TypedVerdict::OldKept;
      }
    }
    return TypedVerdict::NotTaken;
  }
  const Tokens want = tokenize(folded(text, false));
  const std::u32string have_raw = folded(now, false);
  const Tokens have = tokenize(have_raw);
  const auto place = formatted_at(want, have);
  const std::u32string old = folded(old_raw, false);
  // What a mask writes on its own (a "$" or "+1 " it shows when focused, a
  // default 0) is no old text when it stands as the affix it is.
  const Tokens old_tokens = tokenize(old);
  const bool mask_like = old_tokens.chars.size() <= 3 &&
                         std::all_of(old_tokens.chars.begin(), old_tokens.chars.end(), is_digit32);
  if (!old.empty()) {
    int tried = 0;
    for (size_t at = have_raw.find(old); at != std::u32string::npos && tried < kOldTextPlaces;
         at = have_raw.find(old, at + 1), ++tried) {
      if (place) {
        // The old text standing in an affix beside the text.
        const auto from = std::lower_bound(have.at.begin(), have.at.end(), at) - have.at.begin();
        const auto to = std::lower_bound(have.at.begin(), have.at.end(), at + old.size()) - have.at.begin();
        if (from < to && !mask_like &&
            (static_cast<size_t>(to) <= place->first || static_cast<size_t>(from) >= place->second))
          return TypedVerdict::OldKept;
      } else {
        const std::u32string rest = have_raw.substr(0, at) + have_raw.substr(at + old.size());
        if (formatted_at(want, tokenize(rest))) return TypedVerdict::OldKept;
      }
    }
  }
  return place ? TypedVerdict::Formatted : TypedVerdict::NotTaken;
}

}  // namespace qv
