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

// A run of boxes is one value only where the page moved the focus on from
// each box as it filled, each was empty before and is left full, and
// together they hold the whole text, separators between them aside.
TEST(InputBoxes, ARunOfBoxesIsOneValueOnlyWhereThePageMovedOnFromEachFullBox) {
  struct Box {
    const char* value;
    int64_t limit;
    bool moved_on = true;
    const char* before = "";
  };
  struct Case {
    const char* text;
    std::vector<Box> boxes;
    bool one;
    std::vector<std::string> skipped = {};
  };
  const Case cases[] = {
      // A card number in four boxes of four, the page moving on as each
      // fills; the last one full at its limit, the focus still in it.
      {"4111 2222 3333 4444", {{"4111", 4}, {"2222", 4}, {"3333", 4}, {"4444", 4, false}}, true},
      {"4111222233334444", {{"4111", 4}, {"2222", 4}, {"3333", 4}, {"4444", 4, false}}, true},
      // An expiry in MM / YY boxes, with and without its "/".
      {"1227", {{"12", 2}, {"27", 2, false}}, true},
      {"12/27", {{"12", 2}, {"27", 2, false}}, true, {"/"}},
      // A 3-3-4 phone, its dashes going into no box.
      {"555-123-0100", {{"555", 3}, {"123", 3}, {"0100", 4, false}}, true, {"-", "-"}},
      {"(555) 123 0100", {{"(555", 4}, {"123", 3}, {"0100", 4, false}}, true, {")"}},
      // Code boxes with no length limit that the page moves on from at each
      // character: the last one, that it had nowhere to move from, holds as
      // many as each before it; or the page moved on from it too.
      {"123456", {{"1", 0}, {"2", 0}, {"3", 0}, {"4", 0}, {"5", 0}, {"6", 0, false}}, true},
      {"789", {{"7", 0}, {"8", 0}, {"9", 0}}, true},
      {"15/03/1990", {{"15", 2}, {"03", 2}, {"1990", 4, false}}, true, {"/", "/"}},
      // A character outside the basic plane fills two of a box's limit.
      {"\xF0\x9F\x98\x80""1", {{"\xF0\x9F\x98\x80", 2}, {"1", 1, false}}, true},
      // Harm cases. "123" into two age boxes of two digits: the second
      // left part-filled.
      {"123", {{"12", 2}, {"3", 2, false}}, false},
      // A phone running into an alternate phone with no limit the page
      // never moved on from.
      {"+1 555 1234567", {{"+1 555 123", 10}, {"4567", 0, false}}, false},
      // Into an alternate phone that held a number before.
      {"55512345675550100", {{"5551234567", 10}, {"5550100", 10, false, "5550100"}}, false},
      // A box the page did not move on from, though it is full.
      {"1234", {{"12", 2, false}, {"34", 2, false}}, false},
      // Two fields without limits: the second holds more than the first.
      {"QSmith", {{"Q", 0}, {"Smith", 0, false}}, false},
      // A box that took nothing, a text not all in the boxes, a letter or
      // digit between boxes that no box took, one box alone.
      {"Ada Lovelace", {{"", 0}, {"Ada Lovelace", 0, false}}, false},
      {"12345", {{"12", 2}, {"34", 2, false}}, false},
      {"12x34", {{"12", 2}, {"34", 2, false}}, false},
      {"12534", {{"12", 2}, {"34", 2, false}}, false},
      {"123", {{"123", 0}}, false},
      {"12", {{"1", 1}, {"3", 1, false}}, false},
      // A last group shorter than the limit the page gave every box (an
      // IBAN's) is told from a second child's age by nothing here.
      {"DE89 3704 0044 0532 0130 00", {{"DE89", 4}, {"3704", 4}, {"0044", 4}, {"0532", 4}, {"0130", 4}, {"00", 4, false}},
       false},
  };
  for (const Case& c : cases) {
    std::vector<BoxFilled> boxes;
    for (const Box& b : c.boxes) boxes.push_back(BoxFilled{b.before, b.value, b.limit, b.moved_on});
    const BoxesValue got = boxes_value(c.text, boxes);
    EXPECT_EQ(got.one, c.one) << c.text;
    EXPECT_EQ(got.skipped, c.skipped) << c.text;
  }
}

}  // namespace
}  // namespace qv
