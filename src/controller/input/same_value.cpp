#include "controller/input/same_value.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

#include "core/text.hpp"

namespace qv {

namespace {

// ------------------------------------------------------- the same value
//
// A text is read as its letters and digits in order, with what stands
// between each one and the one before it (nothing, white space, marks),
// which digit runs a sign leads, and which separator is a number's decimal
// point. A formatter may change white space (not line breaks) and letter
// case anywhere; it may add, change or move separators only inside and
// between digit groups (numbers, dates, times, phone and card numbers),
// and drop them only as groups_kept lets it: a mark between or around
// words stays as typed. It may not join, drop or add a letter or digit,
// except for an affix it may add (a currency or unit sign of the text's
// currency, a scheme, what the field showed before the text went in, a
// country code), leading zeros of a number part, a time's minutes, and
// trailing decimal zeros.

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

bool is_line_break(char32_t c) { return c == U'\n' || c == U'\r' || c == 0x2028 || c == 0x2029 || c == 0x85; }

// What stands between a letter or digit and the one before it.
enum class GapKind : uint8_t { None, Space, Mark };

struct Gap {
  GapKind kind = GapKind::None;
  bool space = false;    // white space is among the separators
  char32_t point = 0;    // the separator is just one "." or ","
  bool decimal = false;  // it is a number's decimal point
  // It is the one "." or "," of a number and a thousands group follows
  // (12.345): a decimal point or a thousands separator.
  bool either = false;
  std::u32string marks;  // the separators other than white space, in order
  int breaks = 0;        // how many line breaks stand there
};

struct Tokens {
  std::u32string chars;        // the letters and digits
  std::vector<Gap> gaps;       // gaps[i]: between chars[i - 1] and chars[i]; gaps[0] is empty
  Gap lead, tail;              // before the first and after the last
  std::vector<char32_t> sign;  // chars[i] starts a digit run a "-" or "+" leads: that sign
  std::vector<bool> frac;      // chars[i] is a digit of a number with a decimal point
  std::vector<bool> decimals;  // chars[i] is a digit after its number's decimal point
  std::vector<bool> bound;     // chars[i] is a digit joined to a letter before it (A1, v2)
  std::vector<size_t> at;      // where chars[i] stands in the text read
};

Gap gap_of(const std::u32string& sep) {
  Gap g;
  if (sep.empty()) return g;
  g.space = std::any_of(sep.begin(), sep.end(), [](char32_t x) { return is_unicode_space(x); });
  g.kind = std::all_of(sep.begin(), sep.end(), [](char32_t x) { return is_unicode_space(x); }) ? GapKind::Space
                                                                                                : GapKind::Mark;
  if (sep.size() == 1 && (sep[0] == U'.' || sep[0] == U',')) g.point = sep[0];
  for (size_t k = 0; k < sep.size(); ++k) {
    const char32_t x = sep[k];
    if (is_line_break(x) && !(x == U'\n' && k > 0 && sep[k - 1] == U'\r')) ++g.breaks;
    if (!is_unicode_space(x)) g.marks.push_back(x == 0x2212 ? U'-' : x);
  }
  return g;
}

// A mark that may part the digit groups of one value (a number, a date, a
// time, a phone or card number), unlike a sign of a sum or a comparison.
bool group_mark(char32_t c) {
  switch (c) {
    case U'.': case U',': case U'-': case U'/': case U':': case U'\'': case U'_': case U'(': case U')':
    case 0xB7: case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2019:
      return true;
    default:
      return false;
  }
}

bool group_marks(std::u32string_view marks) { return std::all_of(marks.begin(), marks.end(), group_mark); }

// A digit that continues the number of the one before it: nothing or
// marks without white space between them.
bool joins_number(const Tokens& t, size_t k) {
  return k > 0 && k < t.chars.size() && is_digit32(t.chars[k - 1]) && is_digit32(t.chars[k]) &&
         (t.gaps[k].kind == GapKind::None || (t.gaps[k].kind == GapKind::Mark && !t.gaps[k].space));
}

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
    // A sign leads a number (-5, $-5, -$5, +44) when it does not stand
    // right after a letter or digit (4111-1111, AB-12) nor before white
    // space (2 + 2).
    char32_t sign = 0;
    if (kind == CharKind::Digit)
      for (size_t m = t.chars.empty() ? 0 : 1; m < sep.size() && sign == 0; ++m)
        if ((sep[m] == U'-' || sep[m] == 0x2212 || sep[m] == U'+') &&
            (m + 1 == sep.size() || !is_unicode_space(sep[m + 1])))
          sign = sep[m] == U'+' ? U'+' : U'-';
    if (t.chars.empty()) {
      t.lead = gap_of(sep);
      t.gaps.emplace_back();
    } else {
      t.gaps.push_back(gap_of(sep));
    }
    const size_t i = t.chars.size();
    const bool bound = kind == CharKind::Digit && i > 0 && t.gaps[i].kind == GapKind::None &&
                       (!is_digit32(t.chars[i - 1]) || t.bound[i - 1]);
    t.chars.push_back(c);
    t.sign.push_back(sign);
    t.bound.push_back(bound);
    t.at.push_back(k);
    sep.clear();
  }
  t.tail = gap_of(sep);
  // A number runs over digit runs parted by separators without white
  // space; its last single "." or "," is its decimal point when that mark
  // stands once in it and is not a thousands group (three digits after a
  // lone mark and one to three before it: 1,000 or 1.000).
  const size_t n = t.chars.size();
  t.frac.assign(n, false);
  t.decimals.assign(n, false);
  for (size_t a = 0; a < n;) {
    if (!is_digit32(t.chars[a])) {
      ++a;
      continue;
    }
    size_t b = a + 1;
    while (joins_number(t, b)) ++b;
    size_t last = 0, same = 0;
    bool other = false;
    for (size_t k = a + 1; k < b; ++k)
      if (t.gaps[k].point != 0) last = k;
    if (last != 0) {
      for (size_t k = a + 1; k < b; ++k) {
        if (t.gaps[k].point == t.gaps[last].point) ++same;
        if (t.gaps[k].point != 0 && t.gaps[k].point != t.gaps[last].point && k < last) other = true;
      }
      size_t run = 1, lead = 1;
      while (last + run < b && t.gaps[last + run].kind == GapKind::None) ++run;
      while (last - lead > a && t.gaps[last - lead].kind == GapKind::None) ++lead;
      // A thousands group follows at most three digits, not a lone zero
      // (1234567.891 and 0.125 have a decimal point).
      const bool group = run == 3 && !other && lead <= 3 && !(lead == 1 && t.chars[last - 1] == U'0');
      if (same == 1 && group) t.gaps[last].either = true;
      if (same == 1 && !group) {
        t.gaps[last].decimal = true;
        for (size_t k = a; k < b; ++k) t.frac[k] = true;
        for (size_t k = last; k < b; ++k) t.decimals[k] = true;
      }
    }
    a = b;
  }
  return t;
}

// How far an affix the page adds before or after the text may reach.
constexpr size_t kAffixRuns = 3;
constexpr size_t kAffixChars = 24;
// How many zeros a number part may gain in front.
constexpr size_t kMostLeadingZeros = 3;

// Whether chars[k] starts a new run: a separator or a change between
// letter and digit parts it from the one before.
bool parted(const Tokens& t, size_t k) {
  if (k == 0 || k >= t.chars.size()) return true;
  if (t.gaps[k].kind == GapKind::None) return is_digit32(t.chars[k - 1]) != is_digit32(t.chars[k]);
  // A digit after digits with only a point between continues the number.
  return !(t.gaps[k].point != 0 && is_digit32(t.chars[k - 1]) && is_digit32(t.chars[k]));
}

// Whether chars[i] of the text starts a number part a page may write with
// leading zeros: a whole number, or a short part of a date or time after a
// separator that is no decimal point.
bool pads_from(const Tokens& t, size_t i) {
  constexpr size_t kShortPart = 2;
  if (!is_digit32(t.chars[i]) || t.bound[i] || t.chars[i] == U'0') return false;
  if (i > 0 && t.gaps[i].kind == GapKind::None) return false;
  if (joins_number(t, i) && (t.gaps[i].kind != GapKind::Mark || t.gaps[i].decimal)) return false;
  // A number standing alone may be padded to any width (7 as 007); a part
  // after other digits only when it is short (a month, a day, minutes),
  // not a card or phone number's group.
  if (i == 0 || !is_digit32(t.chars[i - 1])) return true;
  size_t run = 1;
  while (i + run < t.chars.size() && is_digit32(t.chars[i + run]) && t.gaps[i + run].kind == GapKind::None) ++run;
  return run <= kShortPart;
}

// Whether chars[k] is part of a word (a letter, or a digit joined to a
// letter before it) rather than of a digit group.
bool in_word(const Tokens& t, size_t k) { return !is_digit32(t.chars[k]) || t.bound[k]; }

bool one_of(std::u32string_view w, std::initializer_list<std::u32string_view> list) {
  return std::find(list.begin(), list.end(), w) != list.end();
}

// Currency codes and signs written with letters beside an amount.
bool currency_word(std::u32string_view w) {
  return one_of(w, {U"usd", U"eur", U"gbp", U"jpy", U"chf", U"cad", U"aud", U"nzd", U"cny", U"rmb", U"inr",
                    U"rub", U"sek", U"nok", U"dkk", U"pln", U"czk", U"huf", U"brl", U"mxn", U"zar", U"krw",
                    U"sgd", U"hkd", U"try", U"ils", U"aed", U"sar", U"us", U"kr", U"fr", U"zł", U"rs",
                    U"r", U"kč", U"ft", U"lei", U"лв", U"руб", U"р", U"元", U"円"});
}

// Units written after an amount.
bool unit_word(std::u32string_view w) {
  return one_of(w, {U"kg", U"g", U"mg", U"t", U"lb", U"lbs", U"oz", U"km", U"m", U"cm", U"mm", U"mi", U"ft",
                    U"in", U"yd", U"l", U"ml", U"h", U"hr", U"hrs", U"min", U"mins", U"s", U"sec", U"ms", U"px",
                    U"pt", U"em", U"rem", U"kb", U"mb", U"gb", U"tb", U"w", U"kw", U"kwh", U"v", U"hz", U"khz",
                    U"mhz", U"ghz", U"mph", U"kmh", U"pcs", U"c", U"f", U"x", U"m²", U"m³"});
}

bool scheme_word(std::u32string_view w) {
  return one_of(w, {U"http", U"https", U"ftp", U"ftps", U"mailto", U"tel", U"sms", U"file"});
}

// The runs of chars [a, b) of `n`, each as its letters and digits.
std::vector<std::pair<size_t, size_t>> runs_of(const Tokens& n, size_t a, size_t b) {
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t k = a; k < b; ++k) {
    if (k == a || parted(n, k)) out.emplace_back(k, k);
    out.back().second = k + 1;
  }
  return out;
}

// Whether chars [0, p) of `n` may be what the page put before the text:
// what the field showed before the text went in (a mask's "+1"), or
// currency codes and a scheme before an amount or an address.
bool prefix_affix(const Tokens& n, size_t p, const Tokens& t, const Tokens& was, const Tokens& mask) {
  if (p == 0) return true;
  if (p > kAffixChars) return false;
  for (const Tokens* w : {&was, &mask})
    if (p <= w->chars.size() && n.chars.compare(0, p, w->chars, 0, p) == 0) return true;
  const auto runs = runs_of(n, 0, p);
  if (runs.size() > kAffixRuns) return false;
  bool scheme = false;
  for (const auto& [a, b] : runs) {
    const std::u32string_view w(n.chars.data() + a, b - a);
    const Gap& next = b < n.chars.size() ? n.gaps[b] : n.tail;
    if (scheme_word(w) && !scheme && next.marks.size() > 0 && next.marks[0] == U':') {
      scheme = true;
    } else if (w == U"www" && scheme && next.marks == U".") {
    } else if (!currency_word(w) || !is_digit32(t.chars[0])) {
      return false;
    }
  }
  return true;
}

// Whether chars [j, end) of `n` may be what the page put after the text:
// what the field showed before at its end, or currency and unit signs
// after an amount.
bool suffix_affix(const Tokens& n, size_t j, const Tokens& t, const Tokens& was, const Tokens& mask) {
  const size_t nn = n.chars.size();
  if (j >= nn) return true;
  if (nn - j > kAffixChars) return false;
  for (const Tokens* w : {&was, &mask})
    if (nn - j <= w->chars.size() &&
        n.chars.compare(j, nn - j, w->chars, w->chars.size() - (nn - j), nn - j) == 0)
      return true;
  if (!is_digit32(t.chars.back())) return false;
  const auto runs = runs_of(n, j, nn);
  if (runs.size() > kAffixRuns) return false;
  for (const auto& [a, b] : runs) {
    const std::u32string_view w(n.chars.data() + a, b - a);
    if (!currency_word(w) && !unit_word(w)) return false;
  }
  return true;
}

bool starts_with(const std::u32string& s, const std::u32string& p) { return s.compare(0, p.size(), p) == 0; }
bool ends_with(const std::u32string& s, const std::u32string& p) {
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

// A sign a page writes beside an amount: a currency, a percentage, a degree.
bool amount_sign(char32_t c) {
  return c == U'$' || (c >= 0xA2 && c <= 0xA5) || (c >= 0x20A0 && c <= 0x20CF) || c == U'%' || c == 0x2030 ||
         c == 0xB0 || c == 0x2032 || c == 0x2033;
}

// The currency a sign or a currency word names, one name for the names of
// one currency ("$", "usd" and "us" as "usd"), or a percentage's sign;
// empty for none.
std::u32string currency_of(std::u32string_view w) {
  static constexpr std::pair<std::u32string_view, std::u32string_view> kSame[] = {
      {U"$", U"usd"},  {U"us", U"usd"},  {U"€", U"eur"},  {U"£", U"gbp"},   {U"¥", U"jpy"},  {U"cny", U"jpy"},
      {U"rmb", U"jpy"}, {U"元", U"jpy"}, {U"円", U"jpy"},  {U"₹", U"inr"},   {U"rs", U"inr"}, {U"₨", U"inr"},
      {U"₽", U"rub"},  {U"руб", U"rub"}, {U"р", U"rub"},  {U"₩", U"krw"},   {U"₪", U"ils"},  {U"₺", U"try"},
      {U"zł", U"pln"}, {U"fr", U"chf"},  {U"kr", U"sek"}, {U"nok", U"sek"}, {U"dkk", U"sek"}};
  for (const auto& [name, same] : kSame)
    if (w == name) return std::u32string(same);
  // Cents are not dollars, nor a share an amount: each is its own.
  if (w.size() == 1 && ((w[0] >= 0x20A0 && w[0] <= 0x20CF) || w[0] == 0xA2 || w[0] == U'%' || w[0] == 0x2030))
    return std::u32string(w);
  return currency_word(w) ? std::u32string(w) : std::u32string();
}

// The currencies a text names beside its numbers: its currency signs, and
// its currency words right before or after a number; from chars [a, b) and
// the marks around them.
void currencies(const Tokens& t, std::vector<std::u32string>& out) {
  const auto add = [&out](std::u32string_view w) {
    if (auto c = currency_of(w); !c.empty() && std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  };
  for (const Gap* g : {&t.lead, &t.tail})
    for (char32_t c : g->marks) add(std::u32string_view(&c, 1));
  for (size_t k = 1; k < t.gaps.size(); ++k)
    for (char32_t c : t.gaps[k].marks) add(std::u32string_view(&c, 1));
  const auto runs = runs_of(t, 0, t.chars.size());
  for (size_t r = 0; r < runs.size(); ++r) {
    const auto [a, b] = runs[r];
    if (is_digit32(t.chars[a])) continue;
    const bool by_number = (r > 0 && is_digit32(t.chars[runs[r - 1].first])) ||
                           (r + 1 < runs.size() && is_digit32(t.chars[runs[r + 1].first]));
    if (by_number) add(std::u32string_view(t.chars.data() + a, b - a));
  }
}

// Whether the field names no other currency than the text: when the text
// names one, every one the field names is that one.
bool same_currency(const Tokens& t, const Tokens& n) {
  std::vector<std::u32string> want, have;
  currencies(t, want);
  if (want.empty()) return true;
  currencies(n, have);
  return std::all_of(have.begin(), have.end(),
                     [&want](const std::u32string& c) { return std::find(want.begin(), want.end(), c) != want.end(); });
}

// The marks of `marks` other than signs a page writes beside an amount.
std::u32string plain_marks(std::u32string_view marks) {
  std::u32string out;
  for (char32_t c : marks)
    if (!amount_sign(c)) out.push_back(c);
  return out;
}

// How many whole amounts a text puts in brackets, as a ledger writes a
// negative one: "(5.00)", "($ 1,000)"; not an area code, which more digits
// follow ("(555) 123-4567"), nor a bracket that holds letters.
size_t bracketed_amounts(const std::u32string& s) {
  size_t count = 0;
  for (size_t open = s.find(U'('); open != std::u32string::npos; open = s.find(U'(', open + 1)) {
    const size_t close = s.find_first_of(U"()", open + 1);
    if (close == std::u32string::npos || s[close] != U')') continue;
    bool digit = false, plain = true;
    for (size_t k = open + 1; k < close && plain; ++k) {
      const char32_t c = s[k];
      if (is_digit32(c)) digit = true;
      else plain = is_unicode_space(c) || amount_sign(c) || c == U'.' || c == U',' || c == U'\'' || c == U'-' ||
                   c == 0x2212 || c == U'+';
    }
    if (!digit || !plain) continue;
    size_t after = close + 1;
    while (after < s.size() && is_unicode_space(s[after]) && !is_line_break(s[after])) ++after;
    size_t before = open;
    while (before > 0 && is_unicode_space(s[before - 1]) && !is_line_break(s[before - 1])) --before;
    if ((after < s.size() && is_digit32(s[after])) || (before > 0 && is_digit32(s[before - 1]))) continue;
    ++count;
  }
  return count;
}

// A separator that groups thousands.
bool thousands_mark(const Gap& g) {
  if (g.breaks > 0 || g.decimal) return false;
  if (g.kind == GapKind::Space) return true;  // a space of any width, alone or a few
  return g.marks.size() == 1 && !g.space &&
         (g.marks[0] == U',' || g.marks[0] == U'.' || g.marks[0] == U'\'' || g.marks[0] == U'_');
}

// How many digits a number part needs to be a long number's (a phone, card
// or account number), whose separators a page may drop; shorter ones part
// values (18-25, 1/2, 1.2.3, a date 1/12/2027).
constexpr size_t kLongNumberDigits = 7;
constexpr size_t kLongNumberGroup = 2;
constexpr size_t kAddressGroups = 4;

// Whether the separators the field dropped between the text's digit
// groups keep its value: for each number of the text (digit groups parted
// by separators within one line), `kept[i]` telling whether the field
// parts chars[i - 1] and chars[i], `seen[i]` whether both are matched in
// the field. A number may lose all its separators (not some while the field
// parts its digits elsewhere) where they group thousands or it is long.
bool groups_kept(const Tokens& t, const std::vector<bool>& kept, const std::vector<bool>& seen) {
  const size_t tn = t.chars.size();
  const auto joined = [&t](size_t i) {
    if (i == 0 || i >= t.chars.size() || !is_digit32(t.chars[i - 1]) || !is_digit32(t.chars[i]) || t.bound[i - 1] ||
        t.bound[i])
      return false;
    const Gap& g = t.gaps[i];
    return g.kind == GapKind::None || (g.breaks == 0 && group_marks(g.marks));
  };
  for (size_t a = 0; a < tn;) {
    size_t b = a + 1;
    while (joined(b)) ++b;
    bool dropped = false, all = true, parts = false, thousands = true, dots = true;
    size_t digits = 0, group = 0, shortest = SIZE_MAX, longest = 0, groups = 0;
    for (size_t i = a; i < b; ++i) {
      if (!is_digit32(t.chars[i])) continue;
      ++digits;
      ++group;
      if (i + 1 < b && t.gaps[i + 1].kind == GapKind::None) continue;
      if (i + 1 < b && t.gaps[i + 1].marks != U".") dots = false;
      shortest = std::min(shortest, group);
      longest = std::max(longest, group);
      ++groups;
      group = 0;
    }
    // Four groups of up to three digits parted by dots are an address
    // (192.168.10.10), not a long number.
    if (dots && groups == kAddressGroups && longest <= 3) shortest = 0;
    for (size_t i = a + 1; i < b; ++i) {
      if (!seen[i]) continue;
      const Gap& g = t.gaps[i];
      if (g.kind == GapKind::None) {
        if (kept[i]) parts = true;
      } else if (!g.decimal) {
        if (kept[i]) all = false;
        else dropped = true;
        // A thousands group: three digits after the separator, and no more
        // than three before it.
        size_t after = 0, before = 0;
        while (i + after < b && is_digit32(t.chars[i + after]) && (after == 0 || t.gaps[i + after].kind == GapKind::None))
          ++after;
        while (before < i - a && is_digit32(t.chars[i - 1 - before]) &&
               (before == 0 || t.gaps[i - before].kind == GapKind::None))
          ++before;
        if (!thousands_mark(g) || after != 3 || before > 3) thousands = false;
      }
    }
    if (dropped && (parts || !all || (!thousands && (digits < kLongNumberDigits || shortest < kLongNumberGroup))))
      return false;
    a = b;
  }
  return true;
}

// Whether a text is an amount: its words are currency and unit signs only,
// and no digit is joined to a letter.
bool amount_text(const Tokens& t) {
  for (const auto& [a, b] : runs_of(t, 0, t.chars.size())) {
    if (is_digit32(t.chars[a]) && !t.bound[a]) continue;
    const std::u32string_view w(t.chars.data() + a, b - a);
    if (!currency_word(w) && !unit_word(w)) return false;
  }
  return true;
}

// Where `n` holds `t` as a formatter may have written it: [start, end) of
// its letters and digits, the rest being affixes; nullopt when it does not.
// `was`: what the field held before the text went in; `mask`: what a mask
// showed in it once focused.
std::optional<std::pair<size_t, size_t>> formatted_at(const Tokens& t, const Tokens& n, const Tokens& was,
                                                      const Tokens& mask) {
  if (t.chars.empty()) {
    // An empty text: a field that shows a zero in its format.
    for (char32_t c : n.chars)
      if (c != U'0') return std::nullopt;
    return std::make_pair(size_t{0}, n.chars.size());
  }
  const size_t tn = t.chars.size(), nn = n.chars.size();
  // Decimal zeros are added or dropped only in an amount, not in a version
  // or a name (v1.10, Python 3.10).
  const bool amount = amount_text(t);
  for (size_t p = 0; p <= kAffixChars && p < nn; ++p) {
    if (!parted(n, p) || !prefix_affix(n, p, t, was, mask)) continue;
    // The marks around a word the text starts with stay as typed.
    if (in_word(t, 0) && (p == 0 ? n.lead.marks != t.lead.marks : !ends_with(n.gaps[p].marks, t.lead.marks)))
      continue;
    if (p == 0 && n.lead.breaks != t.lead.breaks) continue;  // line breaks count as typed
    // Per char of the text: whether the field parts it from the one before,
    // and whether both are matched in the field (not decimal zeros it
    // dropped).
    std::vector<bool> kept(tn, false), seen(tn, false);
    size_t last_at = SIZE_MAX;
    bool ok = true;
    size_t j = p;
    for (size_t i = 0; i < tn && ok; ++i) {
      if (j >= nn) {
        ok = false;
        break;
      }
      // A number part written with leading zeros (8 as 08, 2024-1-5 as
      // 2024-01-05, .5 as 0.5).
      size_t at = j;
      if (i == 0 && is_digit32(t.chars[0]) && t.lead.marks.size() > 0 &&
          (t.lead.marks.back() == U'.' || t.lead.marks.back() == U',') && j + 1 < nn && n.chars[j] == U'0' &&
          n.chars[j + 1] == t.chars[0] && n.gaps[j + 1].decimal && !joins_number(n, j))
        ++j;  // a zero put before a number's decimal point
      else if (pads_from(t, i) && (j == 0 || j == p || parted(n, j) ||
                                   (n.gaps[j].kind == GapKind::Mark && !n.gaps[j].decimal))) {
        size_t z = 0;
        while (z < kMostLeadingZeros && j + z + 1 < nn && n.chars[j + z] == U'0' &&
               n.gaps[j + z + 1].kind == GapKind::None)
          ++z;
        if (z > 0 && n.chars[j + z] == t.chars[i]) j += z;
        else if (n.chars[j] != t.chars[i]) z = 0;
      }
      if (n.chars[j] != t.chars[i] || n.sign[at] != t.sign[i]) {
        ok = false;
        break;
      }
      if (i > 0) {
        const Gap& tg = t.gaps[i];
        const Gap& ng = n.gaps[at];
        const bool digits = is_digit32(t.chars[i - 1]) && is_digit32(t.chars[i]);
        const bool group =
            digits && !t.bound[i - 1] && !t.bound[i] && group_marks(tg.marks) && group_marks(ng.marks);
        kept[i] = ng.kind != GapKind::None;
        seen[i] = last_at == i - 1;
        if (tg.breaks != ng.breaks) ok = false;
        if (!group) {
          if (tg.marks != ng.marks) ok = false;  // a mark between words, or one dropped or added
          // Two words joined, or one parted in two.
          if (!is_digit32(t.chars[i - 1]) && !is_digit32(t.chars[i]) &&
              (tg.kind == GapKind::None) != (ng.kind == GapKind::None))
            ok = false;
        } else if (tg.decimal) {
          if (ng.point == 0) ok = false;  // a decimal point stays a point or a comma
        } else if (ng.decimal) {
          ok = false;  // a decimal point put into the number
        } else if (tg.either && ng.point != 0 && ng.point != tg.point) {
          ok = false;  // 12.345 as 12,345: a decimal point may have been read as a thousands separator
        }
      }
      last_at = i;
      if (!ok || !is_digit32(t.chars[i]) || t.bound[i]) {
        ++j;
        continue;
      }
      // The end of a number's digits in the field.
      const bool n_ends = !joins_number(n, j + 1);
      // Trailing decimal zeros the field dropped (20.00 as 20, 12.50 as
      // 12.5).
      if (amount && n_ends && i + 1 < tn && (t.gaps[i + 1].decimal || (t.decimals[i + 1] && t.gaps[i + 1].kind == GapKind::None))) {
        size_t e = i + 1;
        while (e < tn && t.chars[e] == U'0' && (e == i + 1 || t.gaps[e].kind == GapKind::None)) ++e;
        if (e > i + 1 && !joins_number(t, e)) i = e - 1;
      }
      if (i + 1 == tn || !is_digit32(t.chars[i + 1])) {
        // Zeros after the end of a number: more of its decimals, or a
        // decimal point the page added with zeros only.
        if (t.frac[i]) {
          while (amount && j + 1 < nn && n.chars[j + 1] == U'0' && n.gaps[j + 1].kind == GapKind::None) ++j;
        } else if (amount && j + 1 < nn && n.gaps[j + 1].decimal) {
          size_t k = j + 1;
          while (k < nn && n.chars[k] == U'0' && (k == j + 1 || n.gaps[k].kind == GapKind::None)) ++k;
          if (k == nn || n.gaps[k].kind != GapKind::None || !is_digit32(n.chars[k])) j = k - 1;
        } else if (j + 2 < nn && n.gaps[j + 1].marks == U":" && !n.gaps[j + 1].space) {
          // An hour the page wrote out with its minutes (9 as 09:00).
          size_t s = i;
          while (s > 0 && joins_number(t, s)) --s;
          const bool hour = i - s < 2 && !t.frac[i] && (s == i || t.gaps[i].kind == GapKind::None);
          size_t k = j;
          for (int part = 0; hour && part < 2; ++part) {
            if (k + 2 < nn && n.gaps[k + 1].marks == U":" && !n.gaps[k + 1].space && n.chars[k + 1] == U'0' &&
                n.chars[k + 2] == U'0' && n.gaps[k + 2].kind == GapKind::None && !joins_number(n, k + 3) &&
                (k + 3 >= nn || n.gaps[k + 3].kind != GapKind::None || !is_digit32(n.chars[k + 3])))
              k += 2;
            else
              break;
          }
          j = k;
        }
      }
      ++j;
    }
    if (!ok || !groups_kept(t, kept, seen)) continue;
    if (j < nn && (!parted(n, j) || !suffix_affix(n, j, t, was, mask))) continue;
    // The marks after a word the text ends with stay as typed.
    if (in_word(t, tn - 1) && (j == nn ? n.tail.marks != t.tail.marks : !starts_with(n.gaps[j].marks, t.tail.marks)))
      continue;
    if (j == nn && n.tail.breaks != t.tail.breaks) continue;
    // After a number the text ends with, the field adds no closer, quote or
    // other mark but an amount's sign.
    if (!in_word(t, tn - 1)) {
      std::u32string after = j == nn ? n.tail.marks : n.gaps[j].marks;
      if (j < nn) {
        for (size_t k = j + 1; k < nn; ++k) after += n.gaps[k].marks;
        after += n.tail.marks;
      }
      if (plain_marks(after) != plain_marks(t.tail.marks)) continue;
    }
    if (!same_currency(t, n)) continue;
    return std::make_pair(p, j);
  }
  return std::nullopt;
}

// How many digits a phone number has at least besides its country code.
constexpr size_t kLocalDigits = 6;
// How many digits a country code has at most.
constexpr size_t kCodeDigits = 3;

// A phone number's country code that the text gives ("+1 555 123 4567"):
// the code's digits and the text after it (from its first separator on, so
// "(555)" keeps its bracket).
std::optional<std::pair<std::u32string, std::u32string>> country_code_of(const std::u32string& raw, const Tokens& t) {
  if (t.chars.empty() || t.sign[0] != U'+' || !t.lead.marks.ends_with(U"+")) return std::nullopt;
  size_t k = 1;
  while (k < t.chars.size() && t.gaps[k].kind == GapKind::None && is_digit32(t.chars[k])) ++k;
  if (k > kCodeDigits || k >= t.chars.size() || t.gaps[k].kind == GapKind::None) return std::nullopt;
  size_t digits = 0;
  for (size_t i = k; i < t.chars.size(); ++i) {
    if (!is_digit32(t.chars[i])) return std::nullopt;
    ++digits;
  }
  if (digits < kLocalDigits) return std::nullopt;
  return std::make_pair(t.chars.substr(0, k), raw.substr(t.at[k - 1] + 1));
}

// Whether `t` is a number a page may put a country code before: digits
// only, with no sign, enough for a phone number.
bool local_number(const Tokens& t) {
  return t.chars.size() >= kLocalDigits && std::all_of(t.chars.begin(), t.chars.end(), is_digit32) &&
         std::none_of(t.sign.begin(), t.sign.end(), [](char32_t c) { return c != 0; }) &&
         t.lead.marks.find(U'+') == std::u32string::npos;
}

// Whether the number from s[k] on (digits parted by white space, brackets,
// dashes and dots) is a mask's, as a placeholder writes one ("(555)
// 000-0000", "___ ___ ____"): most of its digits are one digit, or it has
// none. A real number after a code ("Call us: +44 20 7946 0000") is an
// example or another line's, and shows no code the field fixes.
bool mask_follows(const std::u32string& s, size_t k) {
  size_t count[10] = {}, digits = 0;
  for (; k < s.size(); ++k) {
    const char32_t c = s[k];
    if (is_digit32(c)) {
      ++count[c - U'0'];
      ++digits;
    } else if (!(c == U' ' || c == U'(' || c == U')' || c == U'-' || c == U'.' || c == 0xA0)) {
      break;
    }
  }
  return digits == 0 || *std::max_element(std::begin(count), std::end(count)) * 2 > digits;
}

// The country codes ("+1", "+44") a text shows: a "+" and one to three
// digits that no digit follows, nor a number other than a mask's.
void codes_in(const std::u32string& s, std::vector<std::u32string>& out) {
  for (size_t at = s.find(U'+'); at != std::u32string::npos; at = s.find(U'+', at + 1)) {
    size_t k = at + 1;
    while (k < s.size() && k - at <= kCodeDigits && is_digit32(s[k])) ++k;
    if (k == at + 1 || k - at > kCodeDigits + 1 || (k < s.size() && is_digit32(s[k])) || !mask_follows(s, k)) continue;
    out.push_back(s.substr(at + 1, k - at - 1));
  }
}

}  // namespace

std::u32string value_text(std::string_view s, bool straight_quotes) {
  static constexpr char32_t kZeros[] = {0x0660, 0x06F0, 0x07C0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66,
                                        0x0BE6, 0x0C66, 0x0CE6, 0x0D66, 0x0DE6, 0x0E50, 0x0ED0, 0x0F20,
                                        0x1040, 0x17E0, 0x1810, 0xFF10};
  const std::string low = to_lower_unicode(s);
  std::u32string out;
  out.reserve(low.size());
  for (size_t i = 0; i < low.size();) {
    char32_t c = utf8_next(low, i);
    // Marks of writing direction and zero-width spaces a formatter puts
    // around a number (an Arabic or Hebrew amount) show nothing.
    if (c == 0x061C || c == 0x200B || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
        (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF)
      continue;
    // Full-width currency signs, as an East Asian formatter writes them.
    if (c == 0xFF04) c = U'$';
    else if (c == 0xFFE0) c = 0xA2;
    else if (c == 0xFFE1) c = 0xA3;
    else if (c == 0xFFE5) c = 0xA5;
    else if (c == 0xFFE6) c = 0x20A9;
    if (straight_quotes && c >= 0x2018 && c <= 0x201B) {
      c = U'\'';
    } else if (straight_quotes && c >= 0x201C && c <= 0x201F) {
      c = U'"';
    } else if (c == 0x066B) {
      c = U'.';
    } else if (c == 0x066C) {
      c = U',';
    } else if (c >= 0x0660) {
      for (char32_t zero : kZeros)
        if (c >= zero && c <= zero + 9) {
          c = U'0' + (c - zero);
          break;
        }
    }
    out.push_back(c);
  }
  return out;
}

std::optional<std::pair<size_t, size_t>> same_value_at(const std::u32string& now, const std::u32string& text,
                                                       const ValueFacts& facts) {
  const Tokens want = tokenize(text);
  const Tokens have = tokenize(now);
  const Tokens was = tokenize(value_text(trim_ws(facts.before)));
  // What the field showed once focused counts for an affix when it is what
  // a mask shows (a "+1 ", a "$"), not old text.
  Tokens mask = tokenize(value_text(facts.shown));
  if (mask.chars.size() > 3 || !std::all_of(mask.chars.begin(), mask.chars.end(), is_digit32)) mask = Tokens{};
  if (bracketed_amounts(text) != bracketed_amounts(now)) return std::nullopt;
  // The country codes the field shows: as a mask does, what it held or
  // showed being the code alone ("+1 ", "+1 (___) ___-____"; not an old
  // number the field held), or beside it, as a placeholder, a label or a
  // prefix does.
  std::vector<std::u32string> codes;
  for (std::string_view s : {facts.before, facts.shown}) {
    std::vector<std::u32string> alone;
    const std::u32string v = value_text(s);
    codes_in(v, alone);
    if (alone.size() == 1 && tokenize(v).chars == alone[0]) codes.push_back(alone[0]);
  }
  codes_in(value_text(facts.beside), codes);
  // A field shows a code where every code it shows is that one: a list of
  // several shows none it fixes.
  const auto shows = [&codes](const std::u32string& c) {
    return !codes.empty() && std::all_of(codes.begin(), codes.end(), [&c](const std::u32string& x) { return x == c; });
  };
  const auto raw = [&have](std::pair<size_t, size_t> at, size_t from) {
    if (at.first >= at.second) return std::make_pair(from, from);
    return std::make_pair(from + have.at[at.first], from + have.at[at.second - 1] + 1);
  };
  // A field that shows another currency beside it than the text gives
  // (a "€" before its box for "$100") holds another amount.
  if (!same_currency(want, tokenize(value_text(facts.beside)))) return std::nullopt;
  if (const auto at = formatted_at(want, have, was, mask)) return raw(*at, 0);
  // A country code the text gave, dropped by a field that shows that code.
  if (const auto given = country_code_of(text, want); given && shows(given->first))
    if (const auto at = formatted_at(tokenize(given->second), have, was, mask)) return raw(*at, 0);
  // A country code the page put before a number given without one, unless
  // the field shows another.
  if (!local_number(want) || have.chars.empty() || have.sign[0] != U'+' || !have.lead.marks.ends_with(U"+"))
    return std::nullopt;
  for (size_t k = 1; k <= kCodeDigits && k < have.chars.size() && is_digit32(have.chars[k - 1]); ++k) {
    if (k > 1 && have.gaps[k - 1].kind != GapKind::None) break;
    const std::u32string code = have.chars.substr(0, k);
    if (!codes.empty() && !shows(code)) continue;
    const size_t from = have.at[k - 1] + 1;
    const Tokens rest = tokenize(now.substr(from));
    if (const auto at = formatted_at(want, rest, Tokens{}, Tokens{})) {
      if (at->first >= at->second) return std::make_pair(from, from);
      return std::make_pair(from + rest.at[at->first], from + rest.at[at->second - 1] + 1);
    }
  }
  return std::nullopt;
}

std::u32string value_chars(const std::u32string& s) { return tokenize(s).chars; }

bool reads_as_code(std::string_view text) {
  for (size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (c == '{' || c == '}' || c == '[' || c == ']' || c == '<' || c == '>' || c == '=' || c == ';' || c == '`')
      return true;
    // A call: a bracket right after a name, print(...).
    if (c == '(' && k > 0 && (std::isalnum(static_cast<unsigned char>(text[k - 1])) || text[k - 1] == '_'))
      return true;
  }
  return false;
}

bool country_code_matters(std::string_view text) {
  const std::u32string raw = value_text(text);
  const Tokens t = tokenize(raw);
  return country_code_of(raw, t).has_value() || local_number(t);
}

}  // namespace qv
