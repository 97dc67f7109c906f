/*
 * Encodes bytes to standard padded base64 and decodes it back strictly. Encoding writes whole
 * three-byte groups as four symbols into space reserved up front, then pads a one- or two-byte
 * tail with '='. Decoding splits the input at the first '=', decodes whole four-symbol groups
 * through a 256-entry table, gathers the leftover symbols' bits, then checks the padding and the
 * unused bits before writing the tail bytes.
 */
#include "core/base64.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include "core/fmt.hpp"

namespace qv {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Symbol -> its six bits, or kBad for a byte outside the alphabet.
constexpr uint8_t kBad = 0x80;
// Every byte starts as kBad and only the 64 alphabet symbols get their index, so the kBad bit
// marks any byte outside the alphabet, '=' included.
constexpr std::array<uint8_t, 256> make_decode_table() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = kBad;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<uint8_t>(i);
  return t;
}
constexpr auto kDecode = make_decode_table();

}  // namespace

void append_base64(std::string& out, std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  const size_t start = out.size();
  // Each started group of three bytes takes four symbols: 5 bytes reserve (5 + 2) / 3 * 4 = 8.
  out.resize(start + (n + 2) / 3 * 4);
  char* o = out.data() + start;
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = kAlphabet[v & 63];
  }
  if (n - i == 1) {
    uint32_t v = uint32_t(p[i]) << 16;
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = '=';
    *o++ = '=';
  } else if (n - i == 2) {
    uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8);
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = '=';
  }
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  append_base64(out, bytes);
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  const void* eq = n ? std::memchr(p, '=', n) : nullptr;
  const size_t symbols = eq ? static_cast<size_t>(static_cast<const unsigned char*>(eq) - p) : n;
  auto invalid_symbol = [&](size_t at) {
    return Error::msg(format("Invalid symbol {}, offset {}.", static_cast<int>(p[at]), at));
  };

  // Whole groups, checked and decoded in one pass; the first bad symbol is reported.
  std::string out;
  // Room for the whole groups plus up to two tail bytes; the string is cut to what was written at
  // the end.
  out.resize(symbols / 4 * 3 + 2);
  char* o = out.data();
  size_t i = 0;
  for (; i + 4 <= symbols; i += 4) {
    const uint32_t a = kDecode[p[i]], b = kDecode[p[i + 1]], c = kDecode[p[i + 2]], d = kDecode[p[i + 3]];
    // OR-ing the four values shows at once whether any is bad; the scan then finds the first bad
    // one to report.
    if ((a | b | c | d) & kBad) {
      for (size_t k = i;; ++k)
        if (kDecode[p[k]] & kBad) return invalid_symbol(k);
    }
    const uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
    o[0] = static_cast<char>(v >> 16);
    o[1] = static_cast<char>(v >> 8);
    o[2] = static_cast<char>(v);
    o += 3;
  }
  uint32_t acc = 0;
  for (size_t k = i; k < symbols; ++k) {
    const uint32_t v = kDecode[p[k]];
    if (v & kBad) return invalid_symbol(k);
    acc = (acc << 6) | v;
  }

  // Anything after the first '=' must also be '='; otherwise the error points at that first '='.
  for (size_t k = symbols; k < n; ++k)
    if (p[k] != '=') return invalid_symbol(symbols);
  const size_t rest = symbols % 4;
  if (rest == 1) return Error::msg(format("Invalid input length: {}", symbols));
  // The padding must bring the symbols to a multiple of four: three leftover symbols need one '=',
  // two need two, and whole groups need none.
  if (n - symbols != (4 - rest) % 4) return Error::msg("Invalid padding");
  // Two symbols carry one byte and four spare bits, three carry two bytes and two.
  if (rest != 0 && (acc & (rest == 2 ? 0x0F : 0x03)))
    return Error::msg(format("Invalid last symbol {}, offset {}.", static_cast<int>(p[symbols - 1]), symbols - 1));
  if (rest == 2) *o++ = static_cast<char>(acc >> 4);
  if (rest == 3) {
    *o++ = static_cast<char>(acc >> 10);
    *o++ = static_cast<char>(acc >> 2);
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

}  // namespace qv
