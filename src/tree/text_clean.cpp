#include "tree/text_clean.hpp"

#include "core/text.hpp"

namespace qv {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

inline bool ascii_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Reads one character at s[i]: advances i and tells whether it is white space.
inline bool next_is_space(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return ascii_space(c);
  }
  return is_unicode_space(utf8_next(s, i));
}

// Whether the character written as `ch` (one whole UTF-8 sequence) is a
// control character: U+0000-U+001F, U+007F, or U+0080-U+009F (C2 80..C2 9F).
inline bool is_control(std::string_view ch) {
  const unsigned char c = static_cast<unsigned char>(ch[0]);
  if (ch.size() == 1) return c < 0x20 || c == 0x7F;
  return ch.size() == 2 && c == 0xC2 && static_cast<unsigned char>(ch[1]) <= 0x9F;
}

// Appends one character, a control character as U+FFFD.
inline void append_char(std::string& out, std::string_view ch) {
  if (is_control(ch)) out.append(kReplacement);
  else out.append(ch);
}

}  // namespace

std::string clean_text(std::string_view text, uint64_t n) {
  std::string out;
  out.reserve(text.size() < 256 ? text.size() : 256);
  uint64_t chars = 0;
  size_t cut_at = 0;  // byte length of the first n - 1 characters
  bool pending_space = false;
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    if (next_is_space(text, i)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) {
      if (n > 0 && chars == n - 1) cut_at = out.size();
      out.push_back(' ');
      ++chars;
      pending_space = false;
      if (chars > n) break;
    }
    if (n > 0 && chars == n - 1) cut_at = out.size();
    append_char(out, text.substr(start, i - start));
    ++chars;
    if (chars > n) break;
  }
  if (chars <= n) return out;
  out.resize(cut_at);
  out.append(kEllipsis);
  return out;
}

namespace {

// Appends text, each '<' and '>' (and '"' when `quotes`) as its character
// reference, control characters as U+FFFD.
void append_escaped(std::string& out, std::string_view text, bool quotes) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) ++i;
    else utf8_next(text, i);
    const std::string_view ch = text.substr(start, i - start);
    if (c == '"' && quotes) out.append("&quot;");
    else if (c == '<') out.append("&lt;");
    else if (c == '>') out.append("&gt;");
    else append_char(out, ch);
  }
}

}  // namespace

void append_markup_text(std::string& out, std::string_view text) { append_escaped(out, text, true); }

void append_tag_content(std::string& out, std::string_view text) { append_escaped(out, text, false); }

std::string lowercase_owned(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return to_lower_unicode(text);
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool has_visible_char(std::string_view text) {
  size_t i = 0;
  while (i < text.size())
    if (!next_is_space(text, i)) return true;
  return false;
}

size_t visible_chars(std::string_view text) {
  size_t n = 0, i = 0;
  while (i < text.size())
    if (!next_is_space(text, i)) ++n;
  return n;
}

namespace {
bool is_private_use(char32_t c) {
  return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000 && c <= 0x10FFFD);
}
}  // namespace

bool only_private_use_chars(std::string_view text) {
  bool any = false;
  size_t i = 0;
  while (i < text.size()) {
    const char32_t c = utf8_next(text, i);
    if (is_unicode_space(c)) continue;
    if (!is_private_use(c)) return false;
    any = true;
  }
  return any;
}

std::string without_private_use_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t at = i;
    if (!is_private_use(utf8_next(text, i))) out.append(text.substr(at, i - at));
  }
  return out;
}

std::optional<double> parse_css_number(std::string_view value) {
  while (value.size() >= 2 && value.substr(value.size() - 2) == "px") value.remove_suffix(2);
  return parse_float_strict(trim_ws(value));
}

bool is_inline_text_tag(std::string_view tag) {
  // A slot lays out the nodes given to it in its own place, so their text
  // runs on with its parent's.
  static constexpr std::string_view kTags[] = {"b",    "i",    "u",    "em",    "sub",    "sup",
                                               "wbr",  "span", "code", "mark",  "abbr",   "time",
                                               "data", "small", "strong", "slot"};
  for (auto t : kTags)
    if (t == tag) return true;
  return false;
}

}  // namespace qv
