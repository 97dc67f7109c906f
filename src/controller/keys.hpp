// Key tables and shortcut parsing of the keyboard action, and the DevTools
// key-event parameters built from them. Pure.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace qv {

struct KeySpec {
  std::string key;
  std::string code;
  std::string text;
  uint64_t code_number = 0;
  uint8_t modifier_bit = 0;
};

inline constexpr uint8_t kModAlt = 1;
inline constexpr uint8_t kModControl = 2;
inline constexpr uint8_t kModMeta = 4;
inline constexpr uint8_t kModShift = 8;

struct KeyRow {
  std::vector<std::string_view> aliases;
  std::string_view key;
  std::string_view code;
  uint64_t code_number;
  std::string_view text;    // named keys
  uint8_t modifier_bit;     // modifiers
};
struct PunctuationRow {
  char32_t unshifted;
  char32_t shifted;
  std::string_view code;
  uint64_t code_number;
};

std::span<const KeyRow> modifier_key_table();
std::span<const KeyRow> named_key_table();
std::span<const PunctuationRow> punctuation_key_table();
// ")!@#$%^&*(": what Shift gives on the digit keys 0 to 9.
inline constexpr std::string_view kShiftedDigitRow = ")!@#$%^&*(";

std::vector<std::string> parse_key_combo(std::string_view text);
std::optional<KeySpec> resolve_key(std::string_view name);
std::optional<size_t> shifted_digit_index(char32_t c);
const PunctuationRow* find_pair_containing(std::span<const PunctuationRow> pairs, char32_t c);

// "Input.dispatchKeyEvent" parameters for one key event ("keyDown"/"keyUp")
// at the given modifier mask.
Json key_event_params(std::string_view type, const KeySpec& spec, uint8_t mask);

// The key events of a shortcut in order: every key down (mask growing), then
// every key up in reverse order (mask shrinking).
std::vector<Json> combo_events(const std::vector<KeySpec>& keys);

// The lower-cased shortcut and its keys, or the error text for the model.
struct ParsedCombo {
  std::string normalised;  // key names joined with "+"
  std::vector<KeySpec> keys;
};
struct ComboOrError {
  std::optional<ParsedCombo> combo;
  std::string error;
};
ComboOrError parse_keyboard_value(const Json& value);

}  // namespace qv
