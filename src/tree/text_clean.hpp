// Short single-line labels for scan records: white space folded, cut in
// Unicode characters with an ellipsis; CSS number reading; inline tags.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Runs of white space folded to one blank, ends trimmed, every other
// control character (U+0000-U+001F, U+007F-U+009F) shown as U+FFFD; longer
// than n characters: the first n - 1 and "…" (n == 0: "…" for any non-empty
// text).
std::string clean_text(std::string_view text, uint64_t n);
// A text put inside the tree's markup (a tag name, an attribute's value):
// '"', '<' and '>' as &quot;, &lt; and &gt;, so that it cannot end the
// value or the tag it stands in; control characters as U+FFFD.
void append_markup_text(std::string& out, std::string_view text);
// A text written between the tree's tags (an element's text, a line of page
// text): '<' and '>' as &lt; and &gt;, so that it cannot open or close a
// tag; control characters as U+FFFD. Quotes stay as they are.
void append_tag_content(std::string& out, std::string_view text);
inline std::string cut_href(std::string_view href, uint64_t n) { return clean_text(href, n); }
// Unicode lower-case form (tags and "type" attributes).
std::string lowercase_owned(std::string_view text);
// Whether the text holds any non-white-space character.
bool has_visible_char(std::string_view text);
// How many characters of the text are not white space.
size_t visible_chars(std::string_view text);
// Whether every character of the text that is not white space is of a
// private-use area (an icon font's glyph), and there is one: such a text
// shows a picture, not words.
bool only_private_use_chars(std::string_view text);
// The text without its private-use characters (an icon font's glyphs shown
// beside words), every other byte kept.
std::string without_private_use_chars(std::string_view text);

// Trailing "px" removed (repeatedly), white space trimmed, parsed whole as a
// decimal float (inf/nan words accepted); nullopt for anything else.
std::optional<double> parse_css_number(std::string_view value);
// parse_css_number, 1.0 (fully visible) when it does not parse.
inline double parse_px(std::string_view value) { return parse_css_number(value).value_or(1.0); }

// b, i, u, em, sub, sup, wbr, span, code, mark, abbr, time, data, small,
// strong, slot (exact, lower case).
bool is_inline_text_tag(std::string_view tag);

}  // namespace qv
