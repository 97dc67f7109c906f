#include <gtest/gtest.h>

#include <string>

#include "controller/input/fields.hpp"
#include "controller/input/verdict.hpp"

namespace qv {
namespace {

std::string to_upper_for_test(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

struct Case {
  const char* before;
  const char* now;
  const char* text;
  TypedVerdict want;
  bool password = false;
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

// What a formatter may do to a text and what changes its meaning.
TEST(InputVerdict, TellsFormattingFromAChangedValue) {
  using V = TypedVerdict;
  const Case cases[] = {
      // Separators added, changed or moved between groups.
      {"", "1,000", "1000", V::Formatted},
      {"", "1.000", "1000", V::Formatted},
      // One mark before a thousands group, turned into the other: a
      // decimal point may have been read as a thousands separator.
      {"", "12,345", "12.345", V::NotTaken},
      {"", "12.345", "12,345", V::NotTaken},
      {"", "12.345", "12.345", V::Holds},
      {"", "12,345", "12345", V::Formatted},
      {"", "1,234,567", "1.234.567", V::Formatted},
      {"", "1 000", "1000", V::Formatted},
      {"", "4111 1111 1111 1111", "4111-1111-1111-1111", V::Formatted},
      {"", "15/03/2027", "15.03.2027", V::Formatted},
      {"", "(555) 123-4567", "555-123-4567", V::Formatted},
      {"", "5551234567", "(555) 123-4567", V::Formatted},
      {"", "4111111111111111", "4111 1111 1111 1111", V::Formatted},
      {"", "4111 1111 1111 1111", "41111111 11111111", V::Formatted},
      {"", "1000", "1,000", V::Formatted},
      {"", "1.234,50", "1234.5", V::Formatted},
      {"", "1 234,5", "1 234.5", V::Formatted},
      {"", "12,50", "12.50", V::Formatted},
      // White space and letter case.
      {"", "new york", "New York", V::Formatted},
      // An affix apart from the number.
      {"", "$100", "100", V::Formatted},
      {"", "100 €", "100", V::Formatted},
      {"", "€100", "100", V::Formatted},
      {"", "5 kg", "5", V::Formatted},
      {"", "5kg", "5", V::Formatted},
      {"", "USD100", "100", V::Formatted},
      {"", "https://www.example.org", "example.org", V::Formatted},
      {"", "mailto:ada@example.org", "ada@example.org", V::Formatted},
      // Trailing decimal zeros.
      {"", "20.00", "20", V::Formatted},
      {"", "20,00 €", "20", V::Formatted},
      {"", "12.500", "12.5", V::Formatted},
      {"", "1.000,00", "1000", V::Formatted},
      {"", "20.00 kg", "20 kg", V::Formatted},
      {"", "-5.00", "-5", V::Formatted},
      {"", "\u22125", "-5", V::Formatted},
      {"", "-$5.00", "-5", V::Formatted},
      {"", "$-5.00", "-5", V::Formatted},
      {"", "555123-4567", "(555) 123-4567", V::NotTaken},
      {"", "-2027-03-15", "2027-03-15", V::NotTaken},
      // What a mask shows on its own is no old text; old text beside the
      // new one is.
      {"+1 ", "+1 (555) 123-4567", "5551234567", V::Formatted},
      {"$", "$100", "100", V::Formatted},
      {"0", "20.00", "20", V::Formatted},
      {"0", "05", "5", V::OldKept},
      {"draft", "draft new", "new", V::OldKept},
      {"old", "new old", "new", V::OldKept},
      // A digit joined to the typed digits.
      {"", "15", "5", V::NotTaken},
      {"", "120", "12", V::NotTaken},
      {"", "1205", "12.5", V::NotTaken},
      {"", "51", "5", V::NotTaken},
      {"", "20,000", "20", V::NotTaken},
      {"", "5.1", "5", V::NotTaken},
      {"", "10.00", "1000", V::NotTaken},
      // A sign lost or added.
      {"", "5", "-5", V::NotTaken},
      {"", "-5", "5", V::NotTaken},
      {"", "$-5.00", "5", V::NotTaken},
      {"", "-1,000", "1000", V::NotTaken},
      // Digit groups joined, separators that no longer part the groups.
      {"", "1250", "12.50", V::NotTaken},
      {"", "05", "0.5", V::NotTaken},
      {"", "12 50", "12.50", V::NotTaken},
      {"", "20/27/0315", "2027-03-15", V::NotTaken},
      {"", "adalovelace@example.org", "ada.lovelace@example.org", V::NotTaken},
      // A letter or digit dropped.
      {"", "abd", "abcd", V::NotTaken},
      {"", "example", "example.org", V::NotTaken},
      // Words the page completed the text with.
      {"", "new york", "new", V::NotTaken},
      {"", "New York City", "new york", V::NotTaken},
      {"", "the new", "new", V::NotTaken},
      // The text repeated.
      {"", "abcabc", "abc", V::NotTaken},
      {"", "abc abc", "abc", V::NotTaken},
      {"", "55", "5", V::NotTaken},
      // Something else than a formatted empty text.
      {"", "$1.00", "", V::NotTaken},
      {"", "0", "", V::Formatted},
      // A password field holds the exact text or did not take it.
      {"", "hunter2", "hunter2", V::Holds, true},
      {"", "HUNTER2", "hunter2", V::NotTaken, true},
      {"", "hunter2 ", "hunter2", V::NotTaken, true},
      {"", "hunter", "hunter2", V::NotTaken, true},
      {"old", "oldnew", "new", V::OldKept, true},
      {"", "", "", V::Holds, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(judge_typed_text(c.before, c.now, c.text, {.password = c.password}), c.want)
        << "before \"" << c.before << "\", now \"" << c.now << "\", text \"" << c.text << "\""
        << (c.password ? " (password)" : "");
}

// Marks that carry meaning stay as typed; what a formatter does to digit
// groups, affixes it may add and the parts of a number, date or time it
// may write out keep the value.
TEST(InputVerdict, KeepsEveryMarkThatCarriesMeaning) {
  using V = TypedVerdict;
  const Case cases[] = {
      // A mark between or around words changed, dropped or added.
      {"", "price < 100", "price > 100", V::NotTaken},
      {"", "price > 100", "price > 100", V::Holds},
      {"", "Price  >  100", "price > 100", V::Formatted},
      {"", "ada example.com", "ada@example.com", V::NotTaken},
      {"", "ADA@example.com", "ada@example.com", V::Formatted},
      {"", "C", "C++", V::NotTaken},
      {"", "c++", "C++", V::Formatted},
      {"", "AB-12", "ab 12", V::NotTaken},
      {"", "AB 12", "ab 12", V::Formatted},
      // A box that closes brackets and quotes as keys come.
      {"", "=SUM(A1:A3))", "=SUM(A1:A3)", V::NotTaken},
      {"", "=sum(A1:A3)", "=SUM(A1:A3)", V::Formatted},
      {"", "=SUM(A1;A3)", "=SUM(A1:A3)", V::NotTaken},
      {"", "print(\"hi\")\"\")", "print(\"hi\")", V::NotTaken},
      {"", "print(\"hi\")", "print(\"hi\")", V::Holds},
      // Digits beside a number are more of it, not an affix.
      {"", "10 000", "10", V::NotTaken},
      {"", "10 000", "10000", V::Formatted},
      // A country code the page puts before a number given without one.
      {"", "+44 202 555 0123", "2025550123", V::Formatted},
      {"+44 ", "+44 202 555 0123", "2025550123", V::Formatted},
      {"", "+1 (555) 123-4567", "5551234567", V::Formatted},
      {"", "+1 (555) 123-4567", "555 123 4567", V::Formatted},
      {"", "+1 5551234567", "5551234567", V::Formatted},
      {"+1 (___) ___-____", "+1 (555) 123-4567", "5551234567", V::Formatted},
      // Words the page added are more text.
      {"", "ada.lovelace", "ada", V::NotTaken},
      {"", "Paris, Texas", "Paris", V::NotTaken},
      {"", "Price: 100", "100", V::NotTaken},
      {"", "PARIS", "Paris", V::Formatted},
      // "+" before digits is a sign: a field that drops it alone changes
      // the number (a country code read as the start of a local one).
      {"", "44", "+44", V::NotTaken},
      {"", "+44", "+44", V::Holds},
      {"", "442079460958", "+44 20 7946 0958", V::NotTaken},
      {"", "+44 20 7946 0958", "+442079460958", V::Formatted},
      {"", "5", "+5", V::NotTaken},
      {"", "+5", "5", V::NotTaken},
      // A country code the mask shows apart; one dropped by a field that
      // shows no code (InputSameValue for one that does).
      {"", "+1 (555) 123-4567", "+15551234567", V::Formatted},
      {"", "(555) 123-4567", "+1 555 123 4567", V::NotTaken},
      {"", "(555) 123-4567", "+1 (555) 123-4567", V::NotTaken},
      {"", "(555) 123-4568", "+1 555 123 4567", V::NotTaken},
      {"", "1 (555) 123-4567", "+1 555 123 4567", V::NotTaken},
      // A number part gains leading zeros, a time its minutes.
      {"", "08/29", "8/29", V::Formatted},
      {"", "18/29", "8/29", V::NotTaken},
      {"", "08", "8", V::Formatted},
      {"", "09:00", "9", V::Formatted},
      {"", "9:00", "9", V::Formatted},
      {"", "09:30", "9", V::NotTaken},
      {"", "19:00", "9", V::NotTaken},
      {"", "A08", "A8", V::NotTaken},
      // A decimal gains or loses its trailing zeros.
      {"", "20", "20.00", V::Formatted},
      {"", "20 €", "20.00", V::Formatted},
      {"", "12.5", "12.50", V::Formatted},
      {"", "2", "20.00", V::NotTaken},
      {"", "20", "20.05", V::NotTaken},
      {"", "1", "1.000", V::NotTaken},
      // Line breaks count as typed.
      {"", "a\nb", "a b", V::NotTaken},
      {"", "a b", "a\nb", V::NotTaken},
      {"", "a\n  b", "a\nb", V::Formatted},
      {"", "a\nb\n\n", "a\nb", V::NotTaken},
      {"", "\na", "a", V::NotTaken},
      {"", "a\n", "a\n", V::Holds},
      {"", "a \n", "a\n", V::Formatted},
  };
  for (const Case& c : cases)
    EXPECT_EQ(judge_typed_text(c.before, c.now, c.text, {.password = c.password}), c.want)
        << "before \"" << c.before << "\", now \"" << c.now << "\", text \"" << c.text << "\"";
}

// What real formatters and masks write for a typed value, and what
// changes the value.
TEST(InputVerdict, RealFormattersKeepTheValue) {
  using V = TypedVerdict;
  const Case cases[] = {
      {"", "4111 1111 1111 1111", "4111111111111111", V::Formatted},
      {"", "DE89 3704 0044 0532 0130 00", "de89370400440532013000", V::Formatted},
      {"", "DE89370400440532013000", "DE89 3704 0044 0532 0130 00", V::Formatted},
      {"", "1,234.50", "1234.5", V::Formatted},
      {"", "1.234,50", "1234,5", V::Formatted},
      {"", "1 234,50 €", "1234.5", V::Formatted},
      {"", "2024-01-05", "2024-1-5", V::Formatted},
      // Signs of a sum or a comparison between numbers stay as typed.
      {"", "10<5", "10>5", V::NotTaken},
      {"", "100 < 50", "100 > 50", V::NotTaken},
      {"", "22", "2+2", V::NotTaken},
      {"", "2-2", "2+2", V::NotTaken},
      {"", "5 / 3", "5 * 3", V::NotTaken},
      {"", "1=2", "1<2", V::NotTaken},
      {"", "2 + 2", "2+2", V::Formatted},
      {"", "100 > 50", "100>50", V::Formatted},
      {"", "(555) 123-4567", "555.123.4567", V::Formatted},
      {"", "1'000'000", "1000000", V::Formatted},
      {"", "1000", "1'000", V::Formatted},
      {"", "5\u201310", "5-10", V::Formatted},
      // A decimal point stays a point or a comma.
      {"", "1/5", "1.5", V::NotTaken},
      {"", "12:50", "12.50", V::NotTaken},
      {"", "3-14", "3.14", V::NotTaken},
      {"", "1,5", "1.5", V::Formatted},
      {"", "5 + 3", "5 - 3", V::NotTaken},
      {"", "2-2", "2 - 2", V::Formatted},
      // Words joined or parted by white space are other words.
      {"", "adalovelace", "ada lovelace", V::NotTaken},
      {"", "NewYork", "new york", V::NotTaken},
      {"", "a da", "ada", V::NotTaken},
      {"", "Hello\u00a0 World", "hello world", V::Formatted},
      {"", "ada,bob", "ada, bob", V::Formatted},
      {"", "AB12", "ab 12", V::Formatted},
      {"", "01/05/2024", "1/5/2024", V::Formatted},
      {"", "05.01.2024", "5.1.2024", V::Formatted},
      {"", "09:30", "930", V::Formatted},
      {"", "12:30", "1230", V::Formatted},
      {"", "09:05", "9:5", V::Formatted},
      {"", "SW1A 1AA", "sw1a1aa", V::Formatted},
      {"", "SW1A1AA", "SW1A 1AA", V::Formatted},
      {"", "$100", "100", V::Formatted},
      {"", "€100", "100", V::Formatted},
      {"", "100 %", "100", V::Formatted},
      {"", "100%", "100", V::Formatted},
      {"", "5 kg", "5", V::Formatted},
      {"", "https://example.org", "example.org", V::Formatted},
      {"", "ada@example.com", "Ada@Example.com", V::Formatted},
      {"", "ada", "  ada  ", V::Formatted},
      {"", "10\u202f000", "10000", V::Formatted},
      {"", "10\u00a0000", "10000", V::Formatted},
      {"", "1\u202f000\u202f000", "1000000", V::Formatted},
      {"", "\u0661\u0662\u0663", "123", V::Formatted},
      {"", "123", "\u0661\u0662\u0663", V::Formatted},
      {"", "\u0661\u066c\u0662\u0663\u0664\u066b\u0665", "1234.5", V::Formatted},
      {"", "\u22125", "-5", V::Formatted},
      {"", "-5.00", "-5", V::Formatted},
      {"", "-1,234.50", "-1234.5", V::Formatted},
      {"", "0.5", ".5", V::Formatted},
      {"", "1.50", "1.5", V::Formatted},
      {"", "3,14", "3.14", V::Formatted},
      {"", "1.234,5", "1,234.5", V::Formatted},
      {"", "020 7946 0958", "+44 20 7946 0958", V::NotTaken},
      {"", "(555) 123-4567", "+1 555 123 4567", V::NotTaken},
      {"", "a\nb", "a\r\nb", V::Formatted},
      {"", "a\nb", "a\rb", V::Formatted},
      {"", "$5.00", "5", V::Formatted},
      {"", "012", "12", V::Formatted},
      {"", "1 000,00 zł", "1000", V::Formatted},
      {"", "20,00\u00a0€", "20", V::Formatted},
      {"", "2.000.000", "2000000", V::Formatted},
      {"", "+1 (555) 123-4567", "+1 (555) 123-4567", V::Holds},
      {"", "price < 100", "price > 100", V::NotTaken},
      {"", "C", "C++", V::NotTaken},
      {"", "10 000", "10", V::NotTaken},
      {"", "ada.lovelace", "ada", V::NotTaken},
      {"", "21", "12", V::NotTaken},
      {"", "15", "1.5", V::NotTaken},
      {"", "15", "1,5", V::NotTaken},
      {"", "5", "-5", V::NotTaken},
      {"", "-5", "5", V::NotTaken},
      {"", "123", "1234", V::NotTaken},
      {"", "1234", "123", V::NotTaken},
      {"", "314", "3.14", V::NotTaken},
      {"", "3.14159", "3.14", V::NotTaken},
      {"", "3.41", "3.14", V::NotTaken},
      {"", "2024-01-50", "2024-01-05", V::NotTaken},
      {"", "2024-10-05", "2024-1-5", V::NotTaken},
      {"", "2024-11-05", "2024-1-5", V::NotTaken},
      {"", "10/05/2024", "1/5/2024", V::NotTaken},
      {"", "1/5/24", "1/5/2024", V::NotTaken},
      {"", "1.2.30", "1.2.3", V::NotTaken},
      {"", "1.2.3.0", "1.2.3", V::NotTaken},
      {"", "1.05", "1.5", V::NotTaken},
      {"", "1,05", "1,5", V::NotTaken},
      {"", "5.01", "5", V::NotTaken},
      {"", "ada.", "ada", V::NotTaken},
      {"", "hello-world", "hello world", V::NotTaken},
      {"", "\u201chi\u201d", "\"hi\"", V::Formatted},
      {"", "a\u2014b", "a--b", V::NotTaken},
      {"", "red,", "red", V::NotTaken},
      {"", "(5)", "-5", V::NotTaken},
      {"", "1000", "1e3", V::NotTaken},
      {"", ".5", "0.5", V::NotTaken},
      {"", "1st", "1", V::NotTaken},
      {"", "Paris, Texas", "Paris", V::NotTaken},
      {"", "a\nb", "a\n\nb", V::NotTaken},
      {"", "a\r\n\r\nb", "a\nb", V::NotTaken},
      {"", "+1 (555) 123-4567", "555-123-4567", V::Formatted},
      {"", "12:03", "12:30", V::NotTaken},
      {"", "09:30", "9", V::NotTaken},
      {"", "09:03", "930", V::NotTaken},
      {"", "93:00", "930", V::NotTaken},
      {"", "1,000", "100", V::NotTaken},
      {"", "100", "1,000", V::NotTaken},
      {"", "1.00", "1000", V::NotTaken},
      {"", "00", "0", V::NotTaken},
      {"", "7", "007", V::NotTaken},
      {"", "12-345-0", "12345", V::NotTaken},
      {"", "4111 1111 1111 111", "4111111111111111", V::NotTaken},
      {"", "4111 1111 1111 11111", "4111111111111111", V::NotTaken},
      {"", "1.5.0", "1.5", V::NotTaken},
      {"", "05 01 2024", "5 1 2024", V::Formatted},
      {"", "15/03", "15/3", V::Formatted},
      {"", "-0.5", "-.5", V::Formatted},
      {"", "0,5", ".5", V::Formatted},
      {"", "\u0661\u066b\u0665", "1.5", V::Formatted},
      {"", "\u0967\u0968", "12", V::Formatted},
      {"", "\uff11\uff12", "12", V::Formatted},
      {"", "555 0123 4567", "555 123 4567", V::NotTaken},
      {"", "4111 1111 1111 01111", "4111 1111 1111 1111", V::NotTaken},
      {"", "1,0234", "1,234", V::NotTaken},
      {"", "0.05", ".5", V::NotTaken},
      {"", "10.5", ".5", V::NotTaken},
      {"", "\u0661\u0662\u0664", "123", V::NotTaken},
      {"", "2024-01-05", "2024-1-5", V::Formatted},
      // Signs of a sum or a comparison between numbers stay as typed.
      {"", "10<5", "10>5", V::NotTaken},
      {"", "100 < 50", "100 > 50", V::NotTaken},
      {"", "22", "2+2", V::NotTaken},
      {"", "2-2", "2+2", V::NotTaken},
      {"", "5 / 3", "5 * 3", V::NotTaken},
      {"", "1=2", "1<2", V::NotTaken},
      {"", "2 + 2", "2+2", V::Formatted},
      {"", "100 > 50", "100>50", V::Formatted},
      {"", "(555) 123-4567", "555.123.4567", V::Formatted},
      {"", "1'000'000", "1000000", V::Formatted},
      {"", "1000", "1'000", V::Formatted},
      {"", "5\u201310", "5-10", V::Formatted},
      // A decimal point stays a point or a comma.
      {"", "1/5", "1.5", V::NotTaken},
      {"", "12:50", "12.50", V::NotTaken},
      {"", "3-14", "3.14", V::NotTaken},
      {"", "1,5", "1.5", V::Formatted},
      {"", "5 + 3", "5 - 3", V::NotTaken},
      {"", "2-2", "2 - 2", V::Formatted},
      // Words joined or parted by white space are other words.
      {"", "adalovelace", "ada lovelace", V::NotTaken},
      {"", "NewYork", "new york", V::NotTaken},
      {"", "a da", "ada", V::NotTaken},
      {"", "Hello\u00a0 World", "hello world", V::Formatted},
      {"", "ada,bob", "ada, bob", V::Formatted},
      {"", "AB12", "ab 12", V::Formatted},
  };
  for (const Case& c : cases)
    EXPECT_EQ(judge_typed_text(c.before, c.now, c.text, {.password = c.password}), c.want)
        << "now \"" << c.now << "\", text \"" << c.text << "\"";
}

// What a mask showed once the field was focused, deleted with the old text
// before the typing, is an affix it may put back; other text is not, nor
// another country code than the one it showed.
TEST(InputVerdict, WhatAMaskShowedIsNoAddedText) {
  using V = TypedVerdict;
  EXPECT_EQ(judge_typed_text("", "+1 (555) 123-4567", "5551234567", {.shown = "+1 "}), V::Formatted);
  EXPECT_EQ(judge_typed_text("", "$100", "100", {.shown = "$"}), V::Formatted);
  EXPECT_EQ(judge_typed_text("", "+44 202 555 0123", "2025550123", {.shown = "+1 "}), V::NotTaken);
  EXPECT_EQ(judge_typed_text("", "hello world", "world", {.shown = "hello"}), V::NotTaken);
  EXPECT_EQ(judge_typed_text("", "+1 (555) 123-4567", "5551234567", {}), V::Formatted);
}

// A text of several lines that went in as one insertion is held exactly
// (spaces an editable area shows as no-break spaces, an empty last line it
// shows as one more line break), or the field did not take it, or kept its
// old text beside it; the same reads judged as typed text, beside.
TEST(InputVerdict, LinesInsertedAtOnceAreHeldExactly) {
  using V = TypedVerdict;
  struct Lines {
    const char* before;
    const char* now;
    const char* text;
    V exact;
    V typed;
  };
  const Lines cases[] = {
      {"", "a\nb", "a\nb", V::Holds, V::Holds},
      {"", "a \u00a0b\nc", "a  b\nc", V::Holds, V::Formatted},
      {"", "a\u00a0\nb", "a \nb", V::Holds, V::Formatted},
      {"", "a\nb\n\n", "a\nb\n", V::Holds, V::NotTaken},
      {"", "a\nb\n\n", "a\nb", V::NotTaken, V::NotTaken},
      {"", "a\nb\n\n\n", "a\nb\n", V::NotTaken, V::NotTaken},
      {"", "a\nb", "a\nb\n", V::NotTaken, V::NotTaken},
      // What a single line's formatting may change is no exact text.
      {"", "a \n", "a\n", V::NotTaken, V::Formatted},
      {"", "A\nB", "a\nb", V::NotTaken, V::Formatted},
      {"", "a\n  b", "a\nb", V::NotTaken, V::Formatted},
      // The old text left standing beside the lines.
      {"old", "old\nnew\nline", "new\nline", V::OldKept, V::OldKept},
      {"old", "old", "new\nline", V::NotTaken, V::NotTaken},
  };
  for (const Lines& c : cases) {
    EXPECT_EQ(judge_typed_text(c.before, c.now, c.text, {.exact = true}), c.exact)
        << "before \"" << c.before << "\", now \"" << c.now << "\", text \"" << c.text << "\" (exact)";
    EXPECT_EQ(judge_typed_text(c.before, c.now, c.text), c.typed)
        << "before \"" << c.before << "\", now \"" << c.now << "\", text \"" << c.text << "\"";
  }
}

TEST(InputVerdict, LongTextsAreJudgedWhole) {
  const std::string text(150000, 'x');
  EXPECT_EQ(judge_typed_text("", text, text), TypedVerdict::Holds);
  EXPECT_EQ(judge_typed_text("", text.substr(0, text.size() - 1), text), TypedVerdict::NotTaken);
  EXPECT_EQ(judge_typed_text("", text + text, text), TypedVerdict::NotTaken);
  std::string words;
  for (int i = 0; i < 20000; ++i) words += "word" + std::to_string(i % 10) + " ";
  EXPECT_EQ(judge_typed_text("", to_upper_for_test(words), words), TypedVerdict::Formatted);
}

TEST(InputVerdict, QuotesAreShort) {
  EXPECT_EQ(quoted_text("ada"), "\"ada\"");
  EXPECT_EQ(quoted_text(""), "\"\"");
  const std::string long_text(300000, 'y');
  const std::string q = quoted_text(long_text);
  EXPECT_EQ(q, "\"" + std::string(200, 'y') + "…\"");
  // Cut between characters, never inside one.
  std::string accents;
  for (int i = 0; i < 300; ++i) accents += "é";
  EXPECT_EQ(quoted_text(accents).size(), 2 + 200 * 2 + std::string("…").size());
}

}  // namespace
}  // namespace qv
