// Whether what a field shows is the value a typed text gives, as a page's
// formatter may have written it: the decision the verdict on an input
// stands on. Pure code; what the page shows of the field comes in as facts.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qv {

// What the page showed of a field besides the text judged.
struct ValueFacts {
  std::string_view before;  // what the field held before the text went in
  std::string_view shown;   // what it showed once focused (a mask's "+1 ")
  // What it shows around it: its placeholder, its label, a prefix drawn
  // beside it, the chosen option of a country list next to it.
  std::string_view beside;
};

// A text as the decision reads it: lower-cased, digits of other scripts as
// 0-9 (and the Arabic decimal and thousands separators as "." and ","),
// typographic quotes and apostrophes as straight ones (unless
// `straight_quotes` is false), full-width currency signs as the common
// ones, without marks of writing direction and zero-width spaces; one
// scalar value for one.
std::u32string value_text(std::string_view s, bool straight_quotes = true);

// Whether a text reads as code ({"a": 1}, x = 'a', print("hi")), whose
// straight quotes a page that turns them typographic changes: it holds a
// bracket of a block or a list, an angle bracket, "=", ";", a backtick, or
// a bracket right after a name.
bool reads_as_code(std::string_view text);

// Where `now` holds the value `text` gives: [from, to) of `now`, from its
// first letter or digit of that value to its last, the rest being what a
// formatter may put around it; nullopt when `now` holds another value.
// Both read as value_text gives them.
//
// A value is its letters and digits in order, every mark between or around
// words as typed, every sign of a sum or comparison between numbers, every
// line break, the sign ("-" or "+") before each number, and brackets around
// a whole amount (a negative one). A page may change white space within a
// line (not join two words or part one) and letter case; it may add,
// change or move separators inside and between digit groups (1000 as
// 1,000; 15.03.2027 as 15/03/2027; 555-123-4567 as (555) 123-4567). It may
// drop a number's separators only all of them, and only where they are
// thousands separators (1,000 as 1000) or the number is a long one (a
// phone, card or account number: 4111 1111 1111 1111 as 4111111111111111);
// any other dropped separator joins two numbers (18-25 as 1825, 1/2 as
// 12). It may add an affix: a currency or unit sign ($, USD, kg; not
// another currency than the text gives), a scheme (https://), what the
// field held before or showed once focused, and a country code before a
// phone number given without one (not another code than the field shows);
// give a number part leading zeros (8/29 as 08/29, .5 as 0.5; not a card or
// phone number's group), write digits in its locale's script, an hour its
// minutes (9 as 09:00), an amount's decimal trailing zeros or take them
// away (not a version's: v1.10); and drop a phone number's country code
// where the field shows that same code (in `facts`: the one code shown,
// alone or before a mask, not in a number written out). Closers added after the text, digits or words put beside
// it, a decimal point dropped or put in, a letter or digit dropped, and the
// text repeated are another value.
std::optional<std::pair<size_t, size_t>> same_value_at(const std::u32string& now, const std::u32string& text,
                                                       const ValueFacts& facts = {});

// The letters and digits of a text read as value_text gives it, in order.
std::u32string value_chars(const std::u32string& s);

// Whether the page's facts on the field (what it shows beside it) count
// for `text`: it gives a country code, or it is a number a page may put
// one before.
bool country_code_matters(std::string_view text);

}  // namespace qv
