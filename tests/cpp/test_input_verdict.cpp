#include <gtest/gtest.h>

#include <string>

#include "controller/input_fields.hpp"

namespace qv {
namespace {

struct Case {
  const char* before;
  const char* now;
  const char* text;
  TypedVerdict want;
};

TEST(InputVerdict, JudgesWhatTheFieldMadeOfTheText) {
  using V = TypedVerdict;
  const Case cases[] = {
      // Held exactly, whatever it held before.
      {"", "ada", "ada", V::Holds},
      {"ada", "ada", "ada", V::Holds},
      {"old", "", "", V::Holds},
      {"", "  spaced  ", "  spaced  ", V::Holds},
      // A changed meaning: a sign, a point, separators or punctuation lost.
      {"", "5", "-5", V::NotTaken},
      {"", "1250", "12.50", V::NotTaken},
      {"", "20/27/0315", "2027-03-15", V::NotTaken},
      {"", "adalovelaceexampleorg", "ada.lovelace@example.org", V::NotTaken},
      {"", "1234", "123456", V::NotTaken},
      {"", "", "4111 1111", V::NotTaken},
      // A field that refused the insert and kept what it held.
      {"hello", "hello", "HELLO", V::NotTaken},
      {"AB-12", "AB-12", "ab 12", V::NotTaken},
      {"USD 100", "USD 100", "100", V::NotTaken},
      // Formatted: characters added, white space and case changed.
      {"", "USD 100", "100", V::Formatted},
      {"", "$1,000.00", "1000", V::Formatted},
      {"", "+1 (555) 123-4567", "5551234567", V::Formatted},
      {"", "https://example.org", "example.org", V::Formatted},
      {"", "4111 1111 1111 1111", "4111111111111111", V::Formatted},
      {"", "AB12", "ab12", V::Formatted},
      {"", "ada@example.com", " ada@example.com ", V::Formatted},
      {"", "ÉTÉ", "été", V::Formatted},
      {"$1,000.00", "$2,000.00", "2000", V::Formatted},
      {"USD 1", "USD 100", "100", V::Formatted},
      {"5", "$56", "56", V::Formatted},
      {"", "$0.00", "", V::Formatted},
      // The old text left standing beside the new.
      {"old code", "old codenew", "new", V::OldKept},
      {"old code", "new\nold code", "new", V::OldKept},
      {"a", "Aa", "a", V::OldKept},
      {"old", "old\n", "", V::OldKept},
      {"1\nold code", "1\nnew", "new", V::Formatted},
  };
  for (const Case& c : cases)
    EXPECT_EQ(judge_typed_text(c.before, c.now, c.text), c.want)
        << "before \"" << c.before << "\", now \"" << c.now << "\", text \"" << c.text << "\"";
}

TEST(InputVerdict, TheRestOfATextAfterTheBoxesItFilled) {
  EXPECT_EQ(text_after("123456", "1"), "23456");
  EXPECT_EQ(text_after("123456", "123456"), "");
  EXPECT_EQ(text_after("4111 2222 3333", "4111"), "2222 3333");
  EXPECT_EQ(text_after("4111 2222 3333", "41112222"), "3333");
  EXPECT_EQ(text_after("ab12", "AB"), "12");
  EXPECT_EQ(text_after("123456", ""), "123456");
  EXPECT_EQ(text_after("123456", "2"), std::nullopt);
  EXPECT_EQ(text_after("12", "123"), std::nullopt);
}

}  // namespace
}  // namespace qv
