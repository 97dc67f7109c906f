#include "controller/input/verdict.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "controller/input/same_value.hpp"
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

// How many places of a text the old text is looked for at.
constexpr int kOldTextPlaces = 16;

// The verdict of `judge_typed_text` on a text that may be formatted.
TypedVerdict judged(std::string_view before, std::string_view now, std::string_view text, const FieldSeen& seen) {
  if (now == text) return TypedVerdict::Holds;
  if (now == before) return TypedVerdict::NotTaken;
  const std::string_view old_raw = trim_ws(before);
  if (seen.password) {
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
  // Typographic quotes are the same text as straight ones, but in code.
  const bool straight = !reads_as_code(text);
  const std::u32string want = value_text(text, straight);
  const std::u32string have = value_text(now, straight);
  const std::u32string old = value_text(old_raw, straight);
  const std::u32string old_chars = value_chars(old);
  const auto place = same_value_at(have, want, ValueFacts{before, seen.shown, seen.beside});
  // A default zero left standing before the number typed (0 then 5 as 05)
  // is the old text kept, not a number part the page padded.
  if (!old_chars.empty() && std::all_of(old_chars.begin(), old_chars.end(), [](char32_t c) { return c == U'0'; }) &&
      folded(now, true) == folded(old_raw, true) + folded(text, true))
    return TypedVerdict::OldKept;
  // What a mask writes on its own (a "$" or "+1 " it shows when focused, a
  // default 0) is no old text when it stands as the affix it is.
  const bool mask_like = old_chars.size() <= 3 &&
                         std::all_of(old_chars.begin(), old_chars.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; });
  if (!old.empty()) {
    int tried = 0;
    for (size_t at = have.find(old); at != std::u32string::npos && tried < kOldTextPlaces;
         at = have.find(old, at + 1), ++tried) {
      if (place) {
        // The old text standing in an affix beside the text.
        if (!old_chars.empty() && !mask_like && (at + old.size() <= place->first || at >= place->second))
          return TypedVerdict::OldKept;
      } else {
        if (same_value_at(have.substr(0, at) + have.substr(at + old.size()), want)) return TypedVerdict::OldKept;
      }
    }
  }
  return place ? TypedVerdict::Formatted : TypedVerdict::NotTaken;
}

// An editable area keeps spaces that would run together as no-break
// spaces; typographic quotes and apostrophes are the same text as straight
// ones (`straight`).
std::string spaced(std::string_view t, bool straight) {
  std::string out;
  out.reserve(t.size());
  for (size_t i = 0; i < t.size();) {
    const char32_t c = utf8_next(t, i);
    if (c == 0xA0) out += ' ';
    else if (straight && c >= 0x2018 && c <= 0x201B) out += '\'';
    else if (straight && c >= 0x201C && c <= 0x201F) out += '"';
    else append_utf8(out, c);
  }
  return out;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// Whether the lines `held` are the lines `want`: the same, or with one more
// line break after them where an editable area shows one (after an empty
// last line, or after any last line in an area laid out inline).
bool same_lines(std::string_view held, std::string_view want, bool area) {
  return held == want || ((area || ends_with(want, "\n")) && held.size() == want.size() + 1 &&
                          starts_with(held, want) && held.back() == '\n');
}

}  // namespace

TypedVerdict judge_typed_text(std::string_view before, std::string_view now, std::string_view text,
                              const FieldSeen& seen) {
  const TypedVerdict v = judged(before, now, text, seen);
  if (!seen.exact) return v;
  if (same_lines(spaced(now, false), spaced(text, false), seen.area)) return TypedVerdict::Holds;
  const bool straight = !reads_as_code(text);
  if (straight && same_lines(spaced(now, true), spaced(text, true), seen.area)) return TypedVerdict::Formatted;
  return v == TypedVerdict::OldKept ? v : TypedVerdict::NotTaken;
}

}  // namespace qv
