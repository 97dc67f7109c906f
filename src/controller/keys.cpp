/*
 * Builds the key tables of the keyboard action and turns a shortcut's text into key specs and
 * DevTools key-event parameters. parse_keyboard_value trims and lower-cases the value, splits it
 * with parse_key_combo, allows at most three names, and resolves each with resolve_key: named keys
 * first, then modifiers, then a single character. combo_events then builds the event list from
 * those specs with key_event_params, carrying a modifier mask that grows as keys go down and
 * shrinks as they come up. The tables are function-local statics, built on first use and returned
 * by reference, so the spans from the table getters stay valid.
 */
#include "controller/keys.hpp"

#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {
namespace {

const std::vector<KeyRow>& modifiers() {
  // Built once and kept for the life of the program, so the span from modifier_key_table never
  // dangles.
  static const std::vector<KeyRow> rows = {
      {{"shift"}, "Shift", "ShiftLeft", 16, "", kModShift},
      {{"ctrl", "control"}, "Control", "ControlLeft", 17, "", kModControl},
      {{"alt", "option", "opt"}, "Alt", "AltLeft", 18, "", kModAlt},
      {{"cmd", "command", "meta", "win", "super"}, "Meta", "MetaLeft", 91, "", kModMeta},
  };
  return rows;
}

const std::vector<KeyRow>& named() {
  // The lambda runs once, so F1 to F12 are appended to the table a single time.
  static const std::vector<KeyRow> rows = [] {
    std::vector<KeyRow> r = {
        {{"esc", "escape"}, "Escape", "Escape", 27, "", 0},
        {{"enter", "return"}, "Enter", "Enter", 13, "\r", 0},
        {{"tab"}, "Tab", "Tab", 9, "", 0},
        {{"space"}, " ", "Space", 32, " ", 0},
        {{"backspace"}, "Backspace", "Backspace", 8, "", 0},
        {{"delete", "del"}, "Delete", "Delete", 46, "", 0},
        {{"up"}, "ArrowUp", "ArrowUp", 38, "", 0},
        {{"down"}, "ArrowDown", "ArrowDown", 40, "", 0},
        {{"left"}, "ArrowLeft", "ArrowLeft", 37, "", 0},
        {{"right"}, "ArrowRight", "ArrowRight", 39, "", 0},
        {{"home"}, "Home", "Home", 36, "", 0},
        {{"end"}, "End", "End", 35, "", 0},
        {{"pageup", "pgup"}, "PageUp", "PageUp", 33, "", 0},
        {{"pagedown", "pgdn"}, "PageDown", "PageDown", 34, "", 0},
    };
    static const std::string_view kF[12][2] = {{"f1", "F1"},  {"f2", "F2"},   {"f3", "F3"},   {"f4", "F4"},
                                               {"f5", "F5"},  {"f6", "F6"},   {"f7", "F7"},   {"f8", "F8"},
                                               {"f9", "F9"},  {"f10", "F10"}, {"f11", "F11"}, {"f12", "F12"}};
    // The code numbers run from 112 for F1 (111 + 1) to 123 for F12, and key and code are the same
    // text, e.g. "F5".
    for (uint64_t n = 1; n <= 12; ++n) {
      r.push_back({{kF[n - 1][0]}, kF[n - 1][1], kF[n - 1][1], 111 + n, "", 0});
    }
    return r;
  }();
  return rows;
}

constexpr PunctuationRow kPunctuation[] = {
    {U'`', U'~', "Backquote", 192},    {U'-', U'_', "Minus", 189},        {U'=', U'+', "Equal", 187},
    {U'[', U'{', "BracketLeft", 219},  {U']', U'}', "BracketRight", 221}, {U'\\', U'|', "Backslash", 220},
    {U';', U':', "Semicolon", 186},    {U'\'', U'"', "Quote", 222},       {U',', U'<', "Comma", 188},
    {U'.', U'>', "Period", 190},       {U'/', U'?', "Slash", 191},
};

// Rejects the C0 controls below 0x20 and the range 0x7F to 0x9F, which covers DEL and the C1
// controls.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::span<const KeyRow> modifier_key_table() { return modifiers(); }
std::span<const KeyRow> named_key_table() { return named(); }
std::span<const PunctuationRow> punctuation_key_table() { return kPunctuation; }

// Whitespace anywhere is dropped, and '+' splits only after a non-empty name, so "ctrl + a" gives
// ["ctrl", "a"], "ctrl++" gives ["ctrl", "+"], and a trailing "a+" gives just ["a"].
std::vector<std::string> parse_key_combo(std::string_view text) {
  std::vector<std::string> names;
  std::string cur;
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    char32_t c = utf8_next(text, i);
    if (is_unicode_space(c)) continue;
    if (c == U'+' && !cur.empty()) {
      names.push_back(std::move(cur));
      cur.clear();
      continue;
    }
    // Appends the raw bytes of the whole code point, so a multibyte character stays intact within
    // the name.
    cur.append(text.substr(start, i - start));
  }
  if (!cur.empty()) names.push_back(std::move(cur));
  return names;
}

// The index is the digit whose key gives the character with Shift, e.g. '@' sits at index 2, so it
// is the 2 key.
std::optional<size_t> shifted_digit_index(char32_t c) {
  for (size_t i = 0; i < kShiftedDigitRow.size(); ++i) {
    if (static_cast<char32_t>(kShiftedDigitRow[i]) == c) return i;
  }
  return std::nullopt;
}

// Returns a pointer into `pairs`, which is only valid for as long as that storage lives.
const PunctuationRow* find_pair_containing(std::span<const PunctuationRow> pairs, char32_t c) {
  for (const auto& row : pairs) {
    if (row.unshifted == c || row.shifted == c) return &row;
  }
  return nullptr;
}

// Aliases match exactly and case-sensitively; parse_keyboard_value lower-cases the text before
// calling this.
std::optional<KeySpec> resolve_key(std::string_view name) {
  for (const auto& row : named()) {
    for (auto a : row.aliases) {
      if (a == name) return KeySpec{std::string(row.key), std::string(row.code), std::string(row.text), row.code_number, 0};
    }
  }
  for (const auto& row : modifiers()) {
    for (auto a : row.aliases) {
      if (a == name) return KeySpec{std::string(row.key), std::string(row.code), "", row.code_number, row.modifier_bit};
    }
  }
  size_t i = 0;
  if (name.empty()) return std::nullopt;
  char32_t c = utf8_next(name, i);
  // More than one code point is not a single character, so a name such as "ab" resolves to
  // nothing.
  if (i != name.size()) return std::nullopt;
  if (is_control(c) || is_unicode_space(c)) return std::nullopt;
  KeySpec k;
  k.key = std::string(name);
  k.text = std::string(name);
  // Letters take the upper-case code and number: 'q' gives "KeyQ" and 81, while key and text keep
  // 'q'.
  if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z')) {
    char up = static_cast<char>(c >= U'a' ? c - U'a' + U'A' : c);
    k.code = std::string("Key") + up;
    k.code_number = static_cast<uint64_t>(up);
  } else if (c >= U'0' && c <= U'9') {
    k.code = std::string("Digit") + static_cast<char>(c);
    k.code_number = static_cast<uint64_t>(c);
  } else if (auto n = shifted_digit_index(c)) {
    k.code = "Digit" + std::to_string(*n);
    k.code_number = 48 + *n;
  } else if (const PunctuationRow* row = find_pair_containing(kPunctuation, c)) {
    k.code = std::string(row->code);
    k.code_number = row->code_number;
  }
  // Any other printable character still resolves, with an empty code and code number 0.
  return k;
}

Json key_event_params(std::string_view type, const KeySpec& spec, uint8_t mask) {
  // Only a single lower-case letter is upper-cased under Shift: 'a' with mask 8 becomes "A", while
  // '1' stays '1'.
  const bool lower_letter = spec.key.size() == 1 && spec.key[0] >= 'a' && spec.key[0] <= 'z';
  const bool shifted = (mask & kModShift) != 0 && lower_letter;
  std::string key = spec.key;
  if (shifted) key[0] = static_cast<char>(key[0] - 'a' + 'A');
  Json p = Json::object();
  p["type"] = std::string(type);
  p["key"] = key;
  p["code"] = spec.code;
  p["windowsVirtualKeyCode"] = spec.code_number;
  p["nativeVirtualKeyCode"] = spec.code_number;
  p["modifiers"] = static_cast<uint64_t>(mask);
  if (type == "keyDown") {
    // Mask bits 7 are Alt, Control and Meta. Text is sent only when none of them is held, so Shift
    // alone still types. Modifier rows carry no text, so they never type anything.
    if ((mask & 7) == 0 && !spec.text.empty()) p["text"] = shifted ? key : spec.text;
    // Mask bits 6 are Control or Meta. Without Alt, a single-character key gets the browser
    // editing command it stands for. Adding Shift turns 'z' into redo and drops the command for
    // the other keys.
    if ((mask & 6) != 0 && (mask & kModAlt) == 0 && spec.key.size() == 1) {
      const bool with_shift = (mask & kModShift) != 0;
      const char* cmd = nullptr;
      switch (spec.key[0]) {
        case 'a': cmd = with_shift ? nullptr : "selectAll"; break;
        case 'c': cmd = with_shift ? nullptr : "copy"; break;
        case 'v': cmd = with_shift ? nullptr : "paste"; break;
        case 'x': cmd = with_shift ? nullptr : "cut"; break;
        case 'z': cmd = with_shift ? "redo" : "undo"; break;
        case 'y': cmd = with_shift ? nullptr : "redo"; break;
        default: break;
      }
      if (cmd) p["commands"] = Json::array({cmd});
    }
  }
  return p;
}

// For "ctrl+a" the events are: keyDown Control with mask 2, keyDown a with mask 2 and selectAll,
// keyUp a with mask 2, and keyUp Control with mask 0.
std::vector<Json> combo_events(const std::vector<KeySpec>& keys) {
  std::vector<Json> out;
  uint8_t mask = 0;
  for (const auto& k : keys) {
    mask = static_cast<uint8_t>(mask | k.modifier_bit);
    out.push_back(key_event_params("keyDown", k, mask));
  }
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
    mask = static_cast<uint8_t>(mask & ~it->modifier_bit);
    out.push_back(key_event_params("keyUp", *it, mask));
  }
  return out;
}

// A null value becomes empty text and gets the "needs a key" error. " CTRL + A " becomes "ctrl +
// a", which splits into two names.
ComboOrError parse_keyboard_value(const Json& value) {
  std::string text = value.is_null() ? std::string() : json_value_to_text(value);
  text = to_lower_unicode(trim_ws(text));
  auto names = parse_key_combo(text);
  if (names.empty()) return {std::nullopt, "keyboard needs a key in `value` - e.g. \"esc\", \"enter\" or \"ctrl+a\""};
  if (names.size() > 3) {
    return {std::nullopt, format("'{}' has {} keys - a shortcut is at most {}, joined with '+'", text, names.size(), 3)};
  }
  ParsedCombo combo;
  for (const auto& n : names) {
    auto k = resolve_key(n);
    if (!k) {
      return {std::nullopt,
              format("unknown key '{}' in '{}' - use a named key (esc, enter, tab, space, backspace, delete, up, "
                     "down, left, right, home, end, pageup, pagedown, f1-f12), a modifier (ctrl, cmd, alt, shift) "
                     "or a single character. `keyboard` presses keys; to type text use `input`.",
                     n, text)};
    }
    combo.keys.push_back(std::move(*k));
    // The normalised form is rebuilt from the split names, so spaces disappear: "ctrl + a" is
    // stored as "ctrl+a".
    if (!combo.normalised.empty()) combo.normalised.push_back('+');
    combo.normalised += n;
  }
  return {std::move(combo), {}};
}

}  // namespace qv
