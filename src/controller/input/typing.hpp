// Text typed as a keyboard types it: each character goes in as a key press
// carrying that character (key down, key up), so the page's key handlers
// see every character and the field ends up with the page's own result. A
// letter, digit or symbol of the US layout is its own key; any other
// character is pressed as a keyboard of its script gives it. A text of
// several lines goes into a field of several lines as one insertion, as a
// paste does; a field of one line gets its line breaks as spaces.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controller/keys.hpp"
#include "controller/press/page_nodes.hpp"
#include "core/result.hpp"

namespace qv {

// Longer texts go in as one insertion, only their last character pressed as
// a key (see typing.cpp for why the line lies here).
inline constexpr size_t kKeyedChars = 500;

// One step of typing: a key pressed at a modifier mask, or a run of text
// inserted as composed text (`key` empty). A key with `inserted` too is a
// character too long for a key event's text: it goes in as an insertion
// between the key's down and up.
struct TypingStep {
  KeySpec key;
  uint8_t mask = 0;
  std::string inserted;
};

// The steps that type `text`, whose characters (grapheme clusters) start
// at the byte offsets `starts` (empty: each code point is one, a CRLF
// too): a letter, a digit, a space or a US-layout symbol is its key (with
// Shift for a capital letter or a shifted symbol); any other character is
// a key of its own carrying it as its key and text ("Unidentified" as the
// key of one made of several code points); a tab, a line break and other
// control characters (Enter would send a form, Tab move the focus) join a
// run that is inserted. A text over kKeyedChars characters is one
// insertion and its last character.
std::vector<TypingStep> typing_steps(std::string_view text, const std::vector<size_t>& starts = {});

// Whether `text` has a line break (LF or CR).
bool has_line_break(std::string_view text);

// `text` as it goes into a field: each line break (CRLF, CR or LF) as one
// LF, or as one space in a field of a single line.
std::string text_for_field(std::string_view text, bool one_line);

// Whether the element `field` holds a single line of text: anything but a
// text area or an editable area (a text field, a widget that reads keys).
// A page that cannot be asked counts as holding several lines.
bool holds_one_line(NodeScope& scope, const PageNode& field);

// What is already known of a field about to be typed into, read with the
// checks right before the typing; each unset one is asked.
struct KnownField {
  std::optional<bool> one_line;  // as holds_one_line answers
  std::optional<int64_t> room;   // as length_room.js answers
  // An editable area that is no code editor (tree/code_editor.hpp):
  // lines go into it as a paste of them (paste_text.js); unknown, they go
  // in as text.
  bool rich = false;
};

// The start of `text` that fits in `room` UTF-16 code units (what a
// field's length limit counts); the whole text when `room` is negative.
std::string_view text_within(std::string_view text, int64_t room);

// The byte offsets at which the characters of `text` start as the browser
// parts them (grapheme clusters: a letter with its marks, an emoji of
// joined parts), asked in the document of `field`; empty where it cannot tell.
std::vector<size_t> character_starts(NodeScope& scope, const PageNode& field, std::string_view text);

// Types `text` into whatever has the focus in the tab of `sid`: a text of
// several lines as one insertion, any other key by key (`starts` as for
// typing_steps). The key events stream without waiting for each other; the
// call returns once the browser answered the last one, so the page handled
// them all. With `insert_all`, the text goes in as one insertion.
Status type_keys(CdpSession& s, const std::string& sid, std::string_view text,
                 const std::vector<size_t>& starts = {}, bool insert_all = false);

// Types into the focused field `field` at most as much of `text` as its
// length limit leaves room for (a page that moves the focus on when the box
// is full would get the rest of the keys in the next field), its line
// breaks as `text_for_field` gives them. Lines go into a rich-text editor
// (`known.rich`) as a paste of them gives them, the page's own paste
// handling making its paragraphs (never the Enter key, which sends a chat
// composer's message); where nothing takes the paste, and into a code
// editor or a text area, they go in as their exact text. The answer is how
// much of the text went in; `pasted`, when given, tells whether the page
// took it as a paste. What `known` holds is not asked again. With
// `insert_all`, a text of one line goes in as one insertion (the start of a
// long text, whose last key goes in apart).
Result<std::string> type_within(NodeScope& scope, const std::string& sid, const PageNode& field,
                                std::string_view text, const KnownField& known = {}, bool* pasted = nullptr,
                                bool insert_all = false);

}  // namespace qv
