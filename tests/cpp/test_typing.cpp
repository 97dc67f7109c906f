#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/typing.hpp"

namespace qv {
namespace {

// A step as key value, code, text, mask, or "insert:" and the text.
std::string show(const TypingStep& s) {
  if (!s.inserted.empty()) return "insert:" + s.inserted;
  const Json down = key_event_params("keyDown", s.key, s.mask);
  return json_str_or(down, "key") + "|" + json_str_or(down, "code") + "|" + json_str_or(down, "text") + "|" +
         std::to_string(down["modifiers"].get<int>());
}

std::vector<std::string> shown(std::string_view text) {
  std::vector<std::string> out;
  for (const auto& s : typing_steps(text)) out.push_back(show(s));
  return out;
}

TEST(Typing, EachCharacterAKeyGivesIsItsKey) {
  EXPECT_EQ(shown("aZ 5"), (std::vector<std::string>{"a|KeyA|a|0", "Z|KeyZ|Z|8", " |Space| |0", "5|Digit5|5|0"}));
  EXPECT_EQ(shown("!.>"), (std::vector<std::string>{"!|Digit1|!|8", ".|Period|.|0", ">|Period|>|8"}));
  EXPECT_EQ(shown("(-_"), (std::vector<std::string>{"(|Digit9|(|8", "-|Minus|-|0", "_|Minus|_|8"}));
}

TEST(Typing, OtherCharactersAndLineBreaksAreInsertedInRuns) {
  EXPECT_EQ(shown("Zoë!"), (std::vector<std::string>{"Z|KeyZ|Z|8", "o|KeyO|o|0", "insert:ë", "!|Digit1|!|8"}));
  EXPECT_EQ(shown("a\nb"), (std::vector<std::string>{"a|KeyA|a|0", "insert:\n", "b|KeyB|b|0"}));
  EXPECT_EQ(shown("東京\t😀"), (std::vector<std::string>{"insert:東京\t😀"}));
  EXPECT_TRUE(typing_steps("").empty());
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
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_EQ(odd[0].inserted, ends_odd);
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
