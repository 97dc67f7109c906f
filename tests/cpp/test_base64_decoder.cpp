// The table-driven base64 decoder against the per-character decoder it
// replaced: the same bytes, or the same message, for every input; and every
// text it accepts is the standard encoding of what it decodes to, so a
// browser's text can be passed on in place of encoding the bytes again.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "core/base64.hpp"
#include "core/fmt.hpp"

namespace qv {
namespace {

// The former decoder, one character at a time: the reference.
Result<std::string> per_character_decode(std::string_view text) {
  auto value = [](unsigned char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  size_t pad_at = text.find('=');
  size_t symbols = pad_at == std::string_view::npos ? text.size() : pad_at;
  for (size_t i = 0; i < symbols; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (value(c) < 0) return Error::msg(format("Invalid symbol {}, offset {}.", static_cast<int>(c), i));
  }
  for (size_t i = symbols; i < text.size(); ++i)
    if (text[i] != '=') return Error::msg(format("Invalid symbol {}, offset {}.", static_cast<int>('='), symbols));
  if (symbols % 4 == 1) return Error::msg(format("Invalid input length: {}", symbols));
  if (text.size() - symbols != (4 - symbols % 4) % 4) return Error::msg("Invalid padding");
  if (symbols % 4 != 0) {
    unsigned char last = static_cast<unsigned char>(text[symbols - 1]);
    if (value(last) & (symbols % 4 == 2 ? 0x0F : 0x03))
      return Error::msg(format("Invalid last symbol {}, offset {}.", static_cast<int>(last), symbols - 1));
  }
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < symbols; ++i) {
    acc = (acc << 6) | static_cast<uint32_t>(value(static_cast<unsigned char>(text[i])));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

std::string outcome(const Result<std::string>& r) { return r.ok() ? "ok:" + *r : "error:" + r.error().message; }

// Same outcome as the reference; an accepted text re-encodes to itself.
void expect_like_reference(std::string_view text) {
  auto got = base64_decode(text);
  ASSERT_EQ(outcome(got), outcome(per_character_decode(text))) << '"' << text << '"';
  if (got.ok()) {
    EXPECT_EQ(base64_encode(*got), text);
  }
}

TEST(Base64Decoder, TableOfCases) {
  struct Case {
    std::string text, out_or_error;
  };
  const Case cases[] = {
      {"", "ok:"},
      {"Zg==", "ok:f"},
      {"Zm8=", "ok:fo"},
      {"Zm9v", "ok:foo"},
      {"Zm9vYmFy", "ok:foobar"},
      {"//79+/+/", "ok:\xFF\xFE\xFD\xFB\xFF\xBF"},
      {"AAAA", std::string("ok:\0\0\0", 6)},
      // padding
      {"Zg", "error:Invalid padding"},
      {"Zg=", "error:Invalid padding"},
      {"Zm9", "error:Invalid padding"},
      {"Zm9v=", "error:Invalid padding"},
      {"Zg===", "error:Invalid padding"},
      {"====", "error:Invalid padding"},
      {"Z", "error:Invalid input length: 1"},
      {"Z===", "error:Invalid input length: 1"},
      {"Zm9vY", "error:Invalid input length: 5"},
      {"Zh==", "error:Invalid last symbol 104, offset 1."},
      {"Zm9=", "error:Invalid last symbol 57, offset 2."},
      // data after padding is reported at the first "="
      {"Zg==Zg==", "error:Invalid symbol 61, offset 2."},
      {"Zg=a", "error:Invalid symbol 61, offset 2."},
      {"Zm9v=!==", "error:Invalid symbol 61, offset 4."},
      // white space and symbols outside the alphabet, the first one reported
      {"Zm9v\n", "error:Invalid symbol 10, offset 4."},
      {" Zm9v", "error:Invalid symbol 32, offset 0."},
      {"Zm 9v", "error:Invalid symbol 32, offset 2."},
      {"Zm9v\r\nZm9v", "error:Invalid symbol 13, offset 4."},
      {"Zm9vZm9v\tA", "error:Invalid symbol 9, offset 8."},
      {"Zm-v", "error:Invalid symbol 45, offset 2."},
      {"Zm_v", "error:Invalid symbol 95, offset 2."},
      {"Zm9v!===", "error:Invalid symbol 33, offset 4."},
      {"Zm9v\xC3\xA9" "AA", "error:Invalid symbol 195, offset 4."},
      {std::string("Zm\0v", 4), "error:Invalid symbol 0, offset 2."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(base64_decode(c.text)), c.out_or_error) << '"' << c.text << '"';
    expect_like_reference(c.text);
  }
}

// Every text of up to five characters over symbols that reach each branch.
TEST(Base64Decoder, EveryShortTextAsTheReference) {
  const std::string symbols = std::string("AQgw/+9=! \n\x80", 12);
  std::string text;
  for (size_t len = 0; len <= 5; ++len) {
    size_t total = 1;
    for (size_t k = 0; k < len; ++k) total *= symbols.size();
    text.assign(len, ' ');
    for (size_t n = 0; n < total; ++n) {
      size_t rest = n;
      for (size_t k = 0; k < len; ++k, rest /= symbols.size()) text[k] = symbols[rest % symbols.size()];
      expect_like_reference(text);
      if (HasFatalFailure()) return;
    }
  }
}

// Random bytes of every length up to 300 come back whole; one changed
// character of their text gives what the reference gives.
TEST(Base64Decoder, RoundTripAndDamagedTexts) {
  std::mt19937 rng(7);
  const std::string damage = std::string("=A/ \n\r!-_\xFF", 10);
  for (size_t len = 0; len <= 300; ++len) {
    std::string bytes(len, '\0');
    for (auto& b : bytes) b = static_cast<char>(rng() & 0xFF);
    const std::string text = base64_encode(bytes);
    auto back = base64_decode(text);
    ASSERT_TRUE(back.ok()) << len;
    EXPECT_EQ(*back, bytes);
    if (text.empty()) continue;
    std::string bad = text;
    bad[rng() % bad.size()] = damage[rng() % damage.size()];
    expect_like_reference(bad);
    expect_like_reference(text + damage[rng() % damage.size()]);
    expect_like_reference(text.substr(0, text.size() - 1 - rng() % std::min<size_t>(text.size(), 3)));
  }
}

}  // namespace
}  // namespace qv
