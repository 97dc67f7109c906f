#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/input/typing.hpp"

namespace qv {
namespace {

// A step as key value, code, text, mask (and "+insert:" and what goes in
// between its down and up), or "insert:" and the text.
std::string show(const TypingStep& s) {
  if (s.key.key.empty()) return "insert:" + s.inserted;
  const Json down = key_event_params("keyDown", s.key, s.mask);
  return json_str_or(down, "key") + "|" + json_str_or(down, "code") + "|" + json_str_or(down, "text") + "|" +
         std::to_string(down["modifiers"].get<int>()) + (s.inserted.empty() ? "" : "+insert:" + s.inserted);
}

std::vector<std::string> shown(std::string_view text, const std::vector<size_t>& starts = {}) {
  std::vector<std::string> out;
  for (const auto& s : typing_steps(text, starts)) out.push_back(show(s));
  return out;
}

TEST(Typing, EachCharacterAKeyGivesIsItsKey) {
  EXPECT_EQ(shown("aZ 5"), (std::vector<std::string>{"a|KeyA|a|0", "Z|KeyZ|Z|8", " |Space| |0", "5|Digit5|5|0"}));
  EXPECT_EQ(shown("!.>"), (std::vector<std::string>{"!|Digit1|!|8", ".|Period|.|0", ">|Period|>|8"}));
  EXPECT_EQ(shown("(-_"), (std::vector<std::string>{"(|Digit9|(|8", "-|Minus|-|0", "_|Minus|_|8"}));
}

TEST(Typing, OtherCharactersAreKeysCarryingThem) {
  EXPECT_EQ(shown("Zoë!"), (std::vector<std::string>{"Z|KeyZ|Z|8", "o|KeyO|o|0", "ë||ë|0", "!|Digit1|!|8"}));
  EXPECT_EQ(shown("Ђ東😀"), (std::vector<std::string>{"Ђ||Ђ|0", "東||東|0", "😀||😀|0"}));
  // Tabs and line breaks go in as text: their keys would move the focus or
  // send a form.
  EXPECT_EQ(shown("a\r\nb\t"), (std::vector<std::string>{"a|KeyA|a|0", "insert:\r\n", "b|KeyB|b|0", "insert:\t"}));
  EXPECT_TRUE(typing_steps("").empty());
}

TEST(Typing, ACharacterOfSeveralCodePointsIsOnePress) {
  // e and a combining acute: each code point a key, unless the browser
  // counts them one character.
  EXPECT_EQ(shown("e\u0301x"), (std::vector<std::string>{"e|KeyE|e|0", "\u0301||\u0301|0", "x|KeyX|x|0"}));
  EXPECT_EQ(shown("e\u0301x", {0, 3}), (std::vector<std::string>{"Unidentified||e\u0301|0", "x|KeyX|x|0"}));
  // Too long for a key event's text (a skin tone, a family, a flag): the
  // text goes in between the key's down and up.
  EXPECT_EQ(shown("👍🏽a", {0, 8}), (std::vector<std::string>{"Unidentified|||0+insert:👍🏽", "a|KeyA|a|0"}));
  EXPECT_EQ(shown("🇫🇷"), (std::vector<std::string>{"🇫||🇫|0", "🇷||🇷|0"}));
  EXPECT_EQ(shown("🇫🇷", {0}), (std::vector<std::string>{"Unidentified|||0+insert:🇫🇷"}));
}

TEST(Typing, LineBreaksAsAFieldTakesThem) {
  EXPECT_TRUE(has_line_break("a\nb"));
  EXPECT_TRUE(has_line_break("a\r"));
  EXPECT_FALSE(has_line_break("a\tb"));
  EXPECT_EQ(text_for_field("a\r\nb\rc\nd\n\n", false), "a\nb\nc\nd\n\n");
  EXPECT_EQ(text_for_field("John\nSmith\r\n", true), "John Smith ");
  EXPECT_EQ(text_for_field("plain", true), "plain");
}

TEST(Typing, AVeryLongTextIsOneInsertionAndItsLastKey) {
  const std::string at_line(kKeyedChars, 'x');
  EXPECT_EQ(typing_steps(at_line).size(), kKeyedChars);
  const std::string over = std::string(kKeyedChars, 'x') + "é" + "y";
  const auto steps = typing_steps(over);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].inserted, std::string(kKeyedChars, 'x') + "é");
  EXPECT_EQ(show(steps[1]), "y|KeyY|y|0");
  const std::string ends_odd = std::string(kKeyedChars, 'x') + "😀";
  const auto odd = typing_steps(ends_odd);
  ASSERT_EQ(odd.size(), 2u);
  EXPECT_EQ(odd[0].inserted, std::string(kKeyedChars, 'x'));
  EXPECT_EQ(show(odd[1]), "😀||😀|0");
  // The last character as the browser parts the text.
  std::vector<size_t> starts;
  for (size_t i = 0; i < kKeyedChars; ++i) starts.push_back(i);
  starts.push_back(kKeyedChars);
  const auto joined = typing_steps(std::string(kKeyedChars, 'x') + "e\u0301", starts);
  ASSERT_EQ(joined.size(), 2u);
  EXPECT_EQ(show(joined[1]), "Unidentified||e\u0301|0");
}

TEST(Typing, TheRoomOfALengthLimitCountsUtf16Units) {
  EXPECT_EQ(text_within("12345678", 5), "12345");
  EXPECT_EQ(text_within("12", 5), "12");
  EXPECT_EQ(text_within("abc", 0), "");
  EXPECT_EQ(text_within("abc", -1), "abc");
  EXPECT_EQ(text_within("a😀b", 2), "a");
  EXPECT_EQ(text_within("a😀b", 3), "a😀");
  EXPECT_EQ(text_within("éé", 1), "é");
}

}  // namespace
}  // namespace qv
