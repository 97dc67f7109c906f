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
  EXPECT_EQ(text_after_boxes("123456", V{"1", "", "2"}), "3456");
  // A box that holds a separator of its own keeps it.
  EXPECT_EQ(text_after_boxes("1.3.1990", V{"1.", "3."}), "1990");
  // A box that holds something else, or more than the text.
  EXPECT_EQ(text_after_boxes("15/03/1990", V{"15", "04"}), std::nullopt);
  EXPECT_EQ(text_after_boxes("12", V{"123"}), std::nullopt);
  EXPECT_EQ(text_after_boxes("123456789", V{"12345", "6789x"}), std::nullopt);
  // Separators inside a box's part are not skipped.
  EXPECT_EQ(text_after_boxes("12-34", V{"1234"}), std::nullopt);
}

}  // namespace
}  // namespace qv
