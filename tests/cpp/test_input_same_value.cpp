#include <gtest/gtest.h>

#include "controller/input/same_value.hpp"
#include "controller/input/verdict.hpp"

namespace qv {
namespace {

using V = TypedVerdict;

struct Pair {
  const char* now;   // what the field shows
  const char* text;  // what was typed
  V want;
  const char* beside = "";  // what the page shows around the field
};

void judge_all(const Pair* cases, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const Pair& c = cases[i];
    EXPECT_EQ(judge_typed_text("", c.now, c.text, {.beside = c.beside}), c.want)
        << "now \"" << c.now << "\", text \"" << c.text << "\", beside \"" << c.beside << "\"";
  }
}

// A country code the text gave is dropped only by a field that shows or
// fixes that same code; one the page adds to a number given without one
// keeps the number, unless the field shows another.
TEST(InputSameValue, CountryCodes) {
  const Pair cases[] = {
      // Dropped by a US-only field that shows no code, or shows another.
      {"(207) 946-0958", "+44 20 7946 0958", V::NotTaken},
      {"(207) 946-0958", "+44 20 7946 0958", V::NotTaken, "Phone +1"},
      {"(555) 123-4567", "+1 555 123 4567", V::NotTaken},
      {"(555) 123-4567", "+1 555 123 4567", V::NotTaken, "Phone (+12)"},
      {"020 7946 0958", "+44 20 7946 0958", V::NotTaken, "+1"},
      // Dropped by a field that shows the same code: as a prefix beside
      // it, in its label or placeholder, as the chosen country.
      {"(555) 123-4567", "+1 555 123 4567", V::Formatted, "Phone +1"},
      {"(555) 123-4567", "+1 (555) 123-4567", V::Formatted, "+1 (555) 000-0000"},
      {"020 7946 0958", "+44 20 7946 0958", V::Formatted, "United Kingdom (+44)"},
      {"20 7946 0958", "+44 20 7946 0958", V::Formatted, "+44 | Phone"},
      // The rest of the number still counts.
      {"(555) 123-4568", "+1 555 123 4567", V::NotTaken, "Phone +1"},
      {"(555) 123-456", "+1 555 123 4567", V::NotTaken, "Phone +1"},
      // A code the page adds to a number given without one.
      {"+1 (555) 123-4567", "5551234567", V::Formatted},
      {"+1 (555) 123-4567", "555-123-4567", V::Formatted},
      {"+44 20 7946 0958", "20 7946 0958", V::Formatted},
      {"+15551234567", "5551234567", V::Formatted},
      {"+1 (555) 123-4567", "5551234567", V::Formatted, "Phone +1"},
      // ...but not another than the one the field shows, a code without
      // its plus (a digit more), nor one before a short number or a sign.
      {"+44 202 555 0123", "2025550123", V::NotTaken, "Phone +1"},
      {"1 (555) 123-4567", "5551234567", V::NotTaken},
      {"+1 5", "5", V::NotTaken},
      {"+1 12345", "12345", V::NotTaken},
      {"+1 555 123 4567", "-5551234567", V::NotTaken},
      {"+5551234567", "5551234567", V::NotTaken},
  };
  judge_all(cases, std::size(cases));
  // What a mask showed once focused, or held before, shows the code too.
  EXPECT_EQ(judge_typed_text("", "(555) 123-4567", "+1 555 123 4567", {.shown = "+1 "}), V::Formatted);
  EXPECT_EQ(judge_typed_text("+1 ", "+1 (555) 123-4567", "+1 555 123 4567"), V::Formatted);
  EXPECT_EQ(judge_typed_text("", "(207) 946-0958", "+44 20 7946 0958", {.shown = "+1 "}), V::NotTaken);
  EXPECT_EQ(judge_typed_text("+1 (___) ___-____", "(555) 123-4567", "+1 555 123 4567"), V::Formatted);
  // An old number the field held shows no code it fixes.
  EXPECT_EQ(judge_typed_text("+44 20 7946 0000", "(207) 946-0958", "+44 20 7946 0958",
                             {.shown = "+44 20 7946 0000"}),
            V::NotTaken);
}

// An affix's currency is the text's; brackets around a whole amount make
// it negative; no closer or quote follows the text.
TEST(InputSameValue, CurrenciesBracketsAndClosers) {
  const Pair cases[] = {
      {"100 €", "$100", V::NotTaken},
      {"€100", "$100", V::NotTaken},
      {"100 EUR", "$100", V::NotTaken},
      {"£100.00", "€100", V::NotTaken},
      {"USD 100", "€100", V::NotTaken},
      {"$100.00", "$100", V::Formatted},
      {"USD 100", "$100", V::Formatted},
      {"100 $", "$100", V::Formatted},
      {"100 €", "€100", V::Formatted},
      {"100 €", "100", V::Formatted},
      {"€ 100,00", "€100", V::Formatted},
      {"¥1,000", "¥1000", V::Formatted},
      // Brackets around the whole amount: a negative one.
      {"(5.00)", "5", V::NotTaken},
      {"($5.00)", "5", V::NotTaken},
      {"(1 000,00 €)", "1000", V::NotTaken},
      {"(5.00)", "(5)", V::Formatted},
      {"(5)", "-5", V::NotTaken},
      {"5.00", "(5)", V::NotTaken},
      // An area code's brackets are no sign.
      {"(555) 123-4567", "5551234567", V::Formatted},
      {"(555)123-4567", "555-123-4567", V::Formatted},
      {"555-123-4567", "(555) 123-4567", V::Formatted},
      // Closers added after the text.
      {"{\"a\": [1, 2]}]\"\"}", "{\"a\": [1, 2]}", V::NotTaken},
      {"[1, 2]]", "[1, 2]", V::NotTaken},
      {"f(2))", "f(2)", V::NotTaken},
      {"\"5\"", "5", V::NotTaken},
      {"5)", "5", V::NotTaken},
      {"{\"a\": [1, 2]}", "{\"a\": [1, 2]}", V::Holds},
      {"50 %", "50%", V::Formatted},
      {"50%", "50", V::Formatted},
      {"20,00 €", "20", V::Formatted},
      // A currency shown beside the box counts as the field's own.
      {"100", "$100", V::NotTaken, "Amount | €"},
      {"100", "$100", V::Formatted, "Amount | $"},
      {"100", "€100", V::Formatted, "Amount | €"},
      {"100", "100", V::Holds, "Amount | €"},
  };
  judge_all(cases, std::size(cases));
}

// A separator dropped between digit groups joins two numbers, but for
// thousands separators and a long number (a phone, card or account number)
// that loses all of them.
TEST(InputSameValue, DigitGroupsJoined) {
  const Pair cases[] = {
      {"1825", "18-25", V::NotTaken},
      {"12", "1/2", V::NotTaken},
      {"123", "1.2.3", V::NotTaken},
      {"1015", "10:15", V::NotTaken},
      {"1250", "12 50", V::NotTaken},
      {"1214", "room 12 14", V::NotTaken},
      {"room 1214", "room 12 14", V::NotTaken},
      {"122027", "1/2/2027", V::NotTaken},
      {"1122027", "1/12/2027", V::NotTaken},
      {"12/2027", "1/2/2027", V::NotTaken},
      {"1234567", "1 2 3 4 5 6 7", V::NotTaken},
      // Some separators of a long number dropped, others kept or moved.
      {"555123-4567", "(555) 123-4567", V::NotTaken},
      {"41111111 1111 1111", "4111 1111 1111 1111", V::NotTaken},
      {"20/27/0315", "2027-03-15", V::NotTaken},
      {"1000,000", "1,000,000", V::NotTaken},
      {"10,00", "1,000", V::NotTaken},
      // Thousands separators gained or lost.
      {"1000", "1,000", V::Formatted},
      {"1000000", "1,000,000", V::Formatted},
      {"1000000", "1'000'000", V::Formatted},
      {"10000", "10 000", V::Formatted},
      {"1234.50", "1,234.50", V::Formatted},
      {"1234,5", "1.234,5", V::Formatted},
      {"1,000", "1000", V::Formatted},
      {"12,345", "12345", V::Formatted},
      // A long number that loses all its separators.
      {"4111111111111111", "4111 1111 1111 1111", V::Formatted},
      {"4111111111111111", "4111-1111-1111-1111", V::Formatted},
      {"41111111", "4111 1111", V::Formatted},
      {"5551234567", "(555) 123-4567", V::Formatted},
      {"5551234", "555-1234", V::Formatted},
      {"+442079460958", "+44 20 7946 0958", V::Formatted},
      {"0123456789", "01 23 45 67 89", V::Formatted},
      {"DE89370400440532013000", "DE89 3704 0044 0532 0130 00", V::Formatted},
      // Separators added or changed keep the groups apart.
      {"18/25", "18-25", V::Formatted},
      {"(555) 123-4567", "5551234567", V::Formatted},
      {"1.2.3", "1.2.3", V::Holds},
      {"1.2.30", "1.2.3", V::NotTaken},
  };
  judge_all(cases, std::size(cases));
}

// A date typed whole into segments drawn as spin buttons, read back as the
// segments show it together: another layout of the same date is the text;
// another day, month and day swapped, a year cut or one segment alone is
// another value.
TEST(InputSameValue, DatesReadFromTheirSegments) {
  const Pair cases[] = {
      {"2024/05/17", "2024-05-17", V::Formatted},
      {"2024/05/17", "2024/05/17", V::Holds},
      {"2024/05/17", "2024-5-17", V::Formatted},
      {"17.05.2024", "17/05/2024", V::Formatted},
      {"05/17/2024", "05-17-2024", V::Formatted},
      {"2024 / 05 / 17", "2024-05-17", V::Formatted},
      {"17", "2024-05-17", V::NotTaken},
      {"2024/05/01", "2024-05-17", V::NotTaken},
      {"2024/05/18", "2024-05-17", V::NotTaken},
      {"2024/17/05", "2024-05-17", V::NotTaken},
      {"04/05/2024", "05/04/2024", V::NotTaken},
      {"05/07/2024", "05/17/2024", V::NotTaken},
      {"24/05/17", "2024-05-17", V::NotTaken},
      {"2024/05", "2024-05-17", V::NotTaken},
      {"2024/05/dd", "2024-05-17", V::NotTaken},
      {"2024/02/29", "2024-02-30", V::NotTaken},
      {"20/24/0517", "2024-05-17", V::NotTaken},
  };
  judge_all(cases, std::size(cases));
}

// Typographic quotes and apostrophes are the same text as straight ones;
// other marks that look alike are not.
TEST(InputSameValue, TypographicQuotes) {
  const Pair cases[] = {
      {"it\u2019s done", "it's done", V::Formatted},
      {"it's done", "it\u2019s done", V::Formatted},
      {"say \u201chi\u201d", "say \"hi\"", V::Formatted},
      {"\u201ehi\u201c", "\"hi\"", V::Formatted},
      {"\u2018a\u2019", "'a'", V::Formatted},
      {"it\u2019s done", "it\u2019s done", V::Holds},
      // Quotes are no apostrophes, a prime no quote, and a quote dropped or
      // added changes the text.
      {"say 'hi'", "say \"hi\"", V::NotTaken},
      {"it\u2032s done", "it's done", V::NotTaken},
      {"its done", "it's done", V::NotTaken},
      {"\u201chi\u201d", "hi", V::NotTaken},
      {"\u00abhi\u00bb", "\"hi\"", V::NotTaken},
  };
  judge_all(cases, std::size(cases));
  EXPECT_EQ(judge_typed_text("", "it\u2019s\ndone", "it's\ndone", {.exact = true}), V::Formatted);
  EXPECT_EQ(judge_typed_text("", "it\u2019s\ndone", "it's\ndone", {.exact = true, .area = true}), V::Formatted);
  EXPECT_EQ(judge_typed_text("", "its\ndone", "it's\ndone", {.exact = true}), V::NotTaken);
}

// Lines that went in as one insertion: an editable area laid out inline
// with its white space kept shows one more line break after them; a field
// that holds its value as it is (a text area) holds the lines exactly.
TEST(InputSameValue, LinesOfAnEditableArea) {
  struct Lines {
    const char* now;
    const char* text;
    bool area;
    V want;
  };
  const Lines cases[] = {
      {"first\nsecond\n", "first\nsecond", true, V::Holds},
      {"first\nsecond", "first\nsecond", true, V::Holds},
      {"first\nsecond\n\n", "first\nsecond\n", true, V::Holds},
      {"first\u00a0 a\nsecond\n", "first  a\nsecond", true, V::Holds},
      // More than one line break more, or one in a text area, is more text.
      {"first\nsecond\n\n", "first\nsecond", true, V::NotTaken},
      {"first\nsecond\n", "first\nsecond", false, V::NotTaken},
      {"first\nsecond \n", "first\nsecond", true, V::NotTaken},
      {"\nfirst\nsecond", "first\nsecond", true, V::NotTaken},
      {"first\nsecondx", "first\nsecond", true, V::NotTaken},
      {"first\nsecon\n", "first\nsecond", true, V::NotTaken},
  };
  for (const Lines& c : cases)
    EXPECT_EQ(judge_typed_text("", c.now, c.text, {.exact = true, .area = c.area}), c.want)
        << "now \"" << c.now << "\", text \"" << c.text << "\"" << (c.area ? " (area)" : "");
}

// What a page shows beside a field counts for a code only where it is the
// field's own: one code (not a list of several), written alone or before
// a mask, not as part of a number written out (an office's line, an
// example).
TEST(InputSameValue, CodesShownBesideAFieldAreItsOwnOnly) {
  const Pair cases[] = {
      {"(555) 123-4567", "+44 555 123 4567", V::NotTaken, "Call our London office: +44 20 7946 0000"},
      {"20 7946 0958", "+44 20 7946 0958", V::NotTaken, "e.g. +44 20 7946 0958"},
      {"555 123 4567", "+44 555 123 4567", V::NotTaken, "United States +1 | United Kingdom +44 | Germany +49"},
      {"+44 555 123 4567", "5551234567", V::NotTaken, "United States +1 | United Kingdom +44 | Germany +49"},
      {"+44 555 123 4567", "5551234567", V::NotTaken, "Phone +1 | Our London office: +44 20 7946 0000"},
      // A code alone, before a mask, or twice the same still shows it.
      {"555 123 4567", "+44 555 123 4567", V::Formatted, "+44 | United Kingdom (+44)"},
      {"(555) 123-4567", "+1 555 123 4567", V::Formatted, "+1 (555) 000-0000"},
      {"(555) 123-4567", "+1 555 123 4567", V::Formatted, "+1 (___) ___-____"},
      {"20 7946 0958", "+44 20 7946 0958", V::Formatted, "+44 | 0000 000000"},
      {"+1 (555) 123-4567", "5551234567", V::Formatted, "Phone +1 | Office hours 9-17"},
  };
  judge_all(cases, std::size(cases));
}

// Pairs a page's formatter may make of a text that mean another value:
// cents for dollars, a share for an amount, an address's groups joined,
// and quotes in code turned typographic.
TEST(InputSameValue, ValuesThatLookFormattedButAreNot) {
  const Pair cases[] = {
      {"50\u00a2", "$50", V::NotTaken},
      {"$50.00", "50\u00a2", V::NotTaken},
      {"50%", "$50", V::NotTaken},
      {"$50", "50%", V::NotTaken},
      {"50 \u2030", "50%", V::NotTaken},
      {"50\u00a2", "50\u00a2", V::Holds},
      {"50 \u00a2", "50\u00a2", V::Formatted},
      {"50%", "50", V::Formatted},
      // An address's four short groups are no long number.
      {"1921681010", "192.168.10.10", V::NotTaken},
      {"10101010", "10.10.10.10", V::NotTaken},
      {"0123456789", "01.23.45.67.89", V::Formatted},
      {"5551234567", "555.123.4567", V::Formatted},
      {"1234567890", "1.234.567.890", V::Formatted},
      // Quotes in code stay as typed; in prose they turn typographic.
      {"{\u201ca\u201d: 1}", "{\"a\": 1}", V::NotTaken},
      {"print(\u201cit\u2019s\u201d)", "print(\"it's\")", V::NotTaken},
      {"x = \u2018a\u2019", "x = 'a'", V::NotTaken},
      {"<a href=\u201cx\u201d>", "<a href=\"x\">", V::NotTaken},
      {"say \u201chi\u201d (twice)", "say \"hi\" (twice)", V::Formatted},
      {"it\u2019s 5: \u201cok\u201d", "it's 5: \"ok\"", V::Formatted},
      // Dates, versions and negative numbers keep their parts and sign; a
      // version or a name's number keeps its decimal zeros.
      {"v1.1", "v1.10", V::NotTaken},
      {"v1.20", "v1.2", V::NotTaken},
      {"Python 3.1", "Python 3.10", V::NotTaken},
      {"v5.00", "v5", V::NotTaken},
      {"$12.5", "$12.50", V::Formatted},
      {"20 kg", "20.00 kg", V::Formatted},
      {"2.01", "2.0.1", V::NotTaken},
      {"201", "2.0.1", V::NotTaken},
      {"v1.2", "v1.2.0", V::NotTaken},
      {"15/03/2027", "03/15/2027", V::NotTaken},
      {"3152027", "3/15/2027", V::NotTaken},
      {"5", "-5", V::NotTaken},
      {"5-", "-5", V::NotTaken},
      {"\u22125", "-5", V::Formatted},
      {"-5.00", "-5", V::Formatted},
  };
  judge_all(cases, std::size(cases));
  EXPECT_EQ(judge_typed_text("", "{\u201ca\u201d: 1}\n", "{\"a\": 1}\n", {.exact = true, .area = true}),
            V::NotTaken);
  EXPECT_EQ(judge_typed_text("", "{\"a\": 1}\n", "{\"a\": 1}", {.exact = true, .area = true}), V::Holds);
}

// What a locale's number formatter (Intl.NumberFormat) writes of a typed
// amount: marks of writing direction, full-width signs, a decimal point
// after more than three digits or a lone zero.
TEST(InputSameValue, WhatLocaleFormattersWrite) {
  const Pair cases[] = {
      {"1,234,567.891", "1234567.891", V::Formatted},
      {"1.234.567,891", "1234567.891", V::Formatted},
      {"12,34,567.891", "1234567.891", V::Formatted},
      {"\u0661\u066c\u0662\u0663\u0664\u066c\u0665\u0666\u0667\u066b\u0668\u0669\u0661", "1234567.891", V::Formatted},
      {"\u061c-\u0661\u066c\u0662\u0663\u0664\u066b\u0665", "-1234.5", V::Formatted},
      {"\u200f1,234.50 \u200f$", "$1234.50", V::Formatted},
      {"\u200f100,000.00 \u200f\u20b9", "\u20b9100000", V::Formatted},
      {"\uffe51,000", "\u00a51000", V::Formatted},
      {"0.125", "0,125", V::Formatted},
      // ...and the value they do not keep.
      {"1234567891", "1234567.891", V::NotTaken},
      {"125", "0,125", V::NotTaken},
      {"\u200f1,234.50 \u200f\u20ac", "$1234.50", V::NotTaken},
      {"\uffe11,000", "\u00a51000", V::NotTaken},
      {"\u200f-5", "5", V::NotTaken},
  };
  judge_all(cases, std::size(cases));
}

TEST(InputSameValue, FactsCountForPhoneNumbersOnly) {
  EXPECT_TRUE(country_code_matters("+44 20 7946 0958"));
  EXPECT_TRUE(country_code_matters("5551234567"));
  EXPECT_TRUE(country_code_matters("555-123-4567"));
  EXPECT_FALSE(country_code_matters("ada lovelace"));
  EXPECT_FALSE(country_code_matters("12"));
  EXPECT_FALSE(country_code_matters("-5551234567"));
  EXPECT_FALSE(country_code_matters("$100"));
}

TEST(InputSameValue, ReadsTextsAsValues) {
  EXPECT_EQ(value_text("It\u2019s \u201cA\u201d \u0661\u066b\u0665"), U"it's \"a\" 1.5");
  EXPECT_EQ(value_chars(value_text("(555) 123-4567")), U"5551234567");
  EXPECT_EQ(same_value_at(value_text("USD 100"), value_text("100")), std::make_pair(size_t{4}, size_t{7}));
  EXPECT_EQ(same_value_at(value_text("+1 (555) 123-4567"), value_text("5551234567")),
            std::make_pair(size_t{4}, size_t{17}));
  EXPECT_EQ(same_value_at(value_text("15"), value_text("5")), std::nullopt);
}

}  // namespace
}  // namespace qv
