// Text typed as a keyboard types it: each character a key gives goes in as
// that key's press (key down carrying the character, key up), so the page's
// key handlers see every character and the field ends up with the page's
// own result; characters no key gives (accented letters, other scripts,
// emoji) and line breaks go in as the browser inserts composed text.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "controller/keys.hpp"
#include "controller/page_nodes.hpp"
#include "core/result.hpp"

namespace qv {

// Longer texts go in as one insertion, only their last character pressed as
// a key (see typing.cpp for why the line lies here).
inline constexpr size_t kKeyedChars = 500;

// One step of typing: a key pressed at a modifier mask, or a run of text
// inserted as composed text (`key` empty).
struct TypingStep {
  KeySpec key;
  uint8_t mask = 0;
  std::string inserted;
};

// The steps that type `text`: a letter, a digit, a space or a US-layout
// symbol is its key (with Shift for a capital letter or a shifted symbol);
// any other character, a tab and a line break (Enter would send a form, Tab
// move the focus) join a run that is inserted. A text over kKeyedChars
// characters is one insertion and its last character.
std::vector<TypingStep> typing_steps(std::string_view text);

// The start of `text` that fits in `room` UTF-16 code units (what a
// field's length limit counts); the whole text when `room` is negative.
std::string_view text_within(std::string_view text, int64_t room);

// Types `text` into whatever has the focus in the tab of `sid`. The key
// events stream without waiting for each other; the call returns once the
// browser answered the last one, so the page handled them all.
Status type_keys(CdpSession& s, const std::string& sid, std::string_view text);

// Types into the focused field `field` at most as much of `text` as its
// length limit leaves room for (a page that moves the focus on when the box
// is full would get the rest of the keys in the next field). The answer is
// how much of the text went in.
Result<std::string> type_within(NodeScope& scope, const std::string& sid, const PageNode& field,
                                std::string_view text);

}  // namespace qv
