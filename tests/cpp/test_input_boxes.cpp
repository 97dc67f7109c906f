// The rest of a text once boxes took their parts of it: separators where a
// box starts stand for the bound between boxes.
#include <gtest/gtest.h>

#include "controller/input/fields.hpp"

namespace qv {
namespace {

TEST(InputBoxes, TheRestOfATextAfterEachBoxTookItsPart) {
  using V = std::vector<std::string>;
  EXPECT_EQ(text_after_boxes("15/03/1990", V{"15"}), "03/1990");
  EXPECT_EQ(text_after_boxes("15/03/1990", V{"15", "03"}), "1990");
  EXPECT_EQ(text_after_boxes("15/03/1990", V{"15", "03", "1990"}), "");
  EXPECT_EQ(text_after_boxes("15031990", V{"15", "03", "1990"}), "");
  EXPECT_EQ(text_after_boxes("5500 0000 1111 2222", V{"5500", "0000"}), "1111 2222");
  EXPECT_EQ(text_after_boxes("4111-2222-3333-4444", V{"4111", "2222", "3333", "4444"}), "");
  EXPECT_EQ(text_after_boxes("ab12", V{"AB"}), "12");
  EXPECT_EQ(text_after_boxes("123456", V{}), "123456");
  // One box: what is left once it took the text's start, white space aside.
  EXPECT_EQ(text_after_boxes("123456", V{"1"}), "23456");
  EXPECT_EQ(text_after_boxes("123456", V{"123456"}), "");
  EXPECT_EQ(text_after_boxes("4111 2222 3333", V{"4111"}), "2222 3333");
  EXPECT_EQ(text_after_boxes("4111 2222 3333", V{"41112222"}), "3333");
  EXPECT_EQ(text_after_boxes("123456", V{"2"}), std::nullopt);
  // A box that holds nothing took no part of the text.
  EXPECT_EQ(text_after_boxes("123456", V{""}), std::nullopt);
  EXPECT_EQ(text_after_boxes("123456", V{"1", "", "2"}), std::nullopt);
  EXPECT_EQ(text_after_boxes("Ada Lovelace", V{"", "Ada Lovelace"}), std::nullopt);
  // A box that holds a separator of its own keeps it.
  EXPECT_EQ(text_after_boxes("1.3.1990", V{"1.", "3."}), "1990");
  // A box that holds something else, or more than the text.
  EXPECT_EQ(text_after_boxes("15/03/1990", V{"15", "04"}), std::nullopt);
  EXPECT_EQ(text_after_boxes("12", V{"123"}), std::nullopt);
  EXPECT_EQ(text_after_boxes("123456789", V{"12345", "6789x"}), std::nullopt);
  // Separators inside a box's part are not skipped.
  EXPECT_EQ(text_after_boxes("12-34", V{"1234"}), std::nullopt);
}

// Boxes took a text as one value only where together they hold it whole,
// none left part-filled below its length limit.
TEST(InputBoxes, BoxesHoldATextAsOneValueOnlyWholeAndFull) {
  using V = std::vector<std::string>;
  using L = std::vector<int64_t>;
  struct Case {
    const char* text;
    V values;
    L limits;
    bool one;
  };
  const Case cases[] = {
      {"123456", {"1", "2", "3", "4", "5", "6"}, {0, 0, 0, 0, 0, 0}, true},
      {"123456", {"1", "2", "3", "4", "5", "6"}, {1, 1, 1, 1, 1, 1}, true},
      {"15/03/1990", {"15", "03", "1990"}, {2, 2, 4}, true},
      {"4111 2222 3333 4444", {"4111", "2222", "3333", "4444"}, {4, 4, 4, 4}, true},
      {"5551234567", {"555", "1234567"}, {3, 7}, true},
      {"12/27", {"12", "27"}, {2, 2}, true},
      {"078-05-1120", {"078", "05", "1120"}, {3, 2, 4}, true},
      {"DE89 3704 0044", {"DE89", "3704", "0044"}, {4, 4, 4}, true},
      // A character outside the basic plane fills two of a box's limit.
      {"\xF0\x9F\x98\x80""1", {"\xF0\x9F\x98\x80", "1"}, {2, 1}, true},
      // Harm cases: the second box left part-filled, a box that took
      // nothing, a text not all in the boxes, one box alone.
      {"123", {"12", "3"}, {2, 2}, false},
      {"+1 555 1234567", {"+1 555 123", "4567"}, {10, 10}, false},
      {"Ada Lovelace", {"", "Ada Lovelace"}, {0, 0}, false},
      {"1234", {"1", "2", "3"}, {1, 1, 1}, false},
      {"123", {"123"}, {0}, false},
      {"12", {"1", "3"}, {1, 1}, false},
      // A last group shorter than the limit the page gave every box (an
      // IBAN's) is told from a second child's age by nothing here.
      {"DE89 3704 0044 0532 0130 00", {"DE89", "3704", "0044", "0532", "0130", "00"}, {4, 4, 4, 4, 4, 4}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(boxes_hold_text(c.text, c.values, c.limits), c.one) << c.text;
}

}  // namespace
}  // namespace qv
