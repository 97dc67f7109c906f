// Numbered marks: pixels on the working image, the JPEG round trip and the
// encoder's output format.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <jpeglib.h>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tree/marks.hpp"

namespace qv {
namespace {

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};

// w*h pixels, 3 bytes each in RGB order, all set to c.
RgbImage blank(int64_t w, int64_t h, Rgb c = kBlack) {
  RgbImage img{w, h, std::vector<uint8_t>(static_cast<size_t>(w * h * 3))};
  for (size_t i = 0; i < img.pixels.size(); i += 3) {
    img.pixels[i] = c.r;
    img.pixels[i + 1] = c.g;
    img.pixels[i + 2] = c.b;
  }
  return img;
}

// Row-major, 3 bytes per pixel; callers keep x and y inside the image.
Rgb at(const RgbImage& img, int64_t x, int64_t y) {
  const uint8_t* p = img.pixels.data() + (y * img.width + x) * 3;
  return {p[0], p[1], p[2]};
}

bool same(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

::testing::AssertionResult pixel_is(const RgbImage& img, int64_t x, int64_t y, Rgb want) {
  const Rgb got = at(img, x, y);
  if (same(got, want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << int(got.r)
                                       << "," << int(got.g) << "," << int(got.b) << ", want "
                                       << int(want.r) << "," << int(want.g) << "," << int(want.b);
}

// Glyph pictures as the font is meant to look ('#' lit).
const std::array<std::array<const char*, 5>, 10> kGlyphs{{
    {"###", "#.#", "#.#", "#.#", "###"},
    {".#.", "##.", ".#.", ".#.", "###"},
    {"###", "..#", "###", "#..", "###"},
    {"###", "..#", "###", "..#", "###"},
    {"#.#", "#.#", "###", "..#", "..#"},
    {"###", "#..", "###", "..#", "###"},
    {"###", "#..", "###", "#.#", "###"},
    {"###", "..#", "..#", "..#", "..#"},
    {"###", "#.#", "###", "#.#", "###"},
    {"###", "#.#", "###", "..#", "###"},
}};

// Checks the whole label of `text` at (x0, y0), scale s: background in
// `colour`, lit glyph blocks white.
void expect_label(const RgbImage& img, const std::string& text, int64_t x0, int64_t y0,
                  int64_t s, Rgb colour) {
  // A label is a block grid (4n+2) blocks wide and 7 high at s pixels per block: a one-block
  // border all round, then 3 glyph columns and one gap column per digit. gx and gy are block
  // coordinates inside that border, and gx/4 picks the digit. For "7" at scale 2 that is 12 x 14
  // pixels.
  const int64_t n = static_cast<int64_t>(text.size());
  for (int64_t py = 0; py < 7 * s; ++py) {
    for (int64_t px = 0; px < (4 * n + 2) * s; ++px) {
      bool lit = false;
      const int64_t gx = px / s - 1, gy = py / s - 1;
      if (gx >= 0 && gy >= 0 && gy < 5 && gx % 4 < 3 && gx / 4 < n) {
        const auto& glyph = kGlyphs[static_cast<size_t>(text[static_cast<size_t>(gx / 4)] - '0')];
        lit = glyph[static_cast<size_t>(gy)][gx % 4] == '#';
      }
      ASSERT_TRUE(pixel_is(img, x0 + px, y0 + py, lit ? kWhite : colour))
          << "label " << text << " offset (" << px << ", " << py << ")";
    }
  }
}

// The box corners are rounded from (10.5, 20.4) and (110.5, 50.4) to (11, 20) and (111, 50), and
// the outline is two pixels thick inside them. Number 7 takes palette entry 1 (7 mod 6).
TEST(MarkPaint, OutlineLabelAndGlyphOfElementSeven) {
  RgbImage img = blank(200, 100);
  paint_mark(img, 7, 10.5, 20.4, 100, 30);
  const Rgb c{14, 165, 233};
  // Corners (11, 20) and (111, 50): rows 20, 21, 49, 50, columns 11, 12, 110, 111.
  for (int64_t y : {20, 21, 49, 50}) {
    EXPECT_TRUE(pixel_is(img, 60, y, c));
    EXPECT_TRUE(pixel_is(img, 111, y, c));
  }
  for (int64_t y : {19, 22, 48, 51}) EXPECT_TRUE(pixel_is(img, 60, y, kBlack));
  for (int64_t x : {11, 12, 110, 111}) EXPECT_TRUE(pixel_is(img, x, 40, c));
  for (int64_t x : {10, 13, 109, 112}) EXPECT_TRUE(pixel_is(img, x, 40, kBlack));
  EXPECT_TRUE(pixel_is(img, 112, 20, kBlack));
  EXPECT_TRUE(pixel_is(img, 11, 51, kBlack));
  // Label: columns 11..22, rows 20..33 at scale 2; the 7 starts at (13, 22).
  expect_label(img, "7", 11, 20, 2, c);
  EXPECT_TRUE(pixel_is(img, 13, 22, kWhite));
  EXPECT_TRUE(pixel_is(img, 23, 25, kBlack));
  EXPECT_TRUE(pixel_is(img, 15, 34, kBlack));
}

// The f values in the comments are the smaller of w and h, each divided by twice the scale-1 label
// size. For 123 in 20x10 the label is 14 x 7, so 20/28 and 10/14 both give 0.714. By those
// comments f is clamped to at least 0.35, and f of 0.75 or more gives scale 2.
TEST(MarkPaint, LabelScaleFollowsTheBox) {
  struct Case {
    uint64_t number;
    double w, h;
    int64_t scale;
  };
  const Case cases[] = {
      {123, 20, 10, 1},  // f = 0.714: scale 1, label 14 x 7
      {123, 10, 30, 1},  // f = 0.357: label reaches past the right edge
      {5, 4, 4, 1},      // f clamped to 0.35
      {5, 12, 14, 2},    // the full label fits exactly
      {5, 12, 13, 2},    // f = 13/14 >= 0.75 rounds to 2
      {5, 11, 10, 1},    // f = 0.714
      {45, 19, 30, 2},   // 19/20 = 0.95
      {45, 14, 30, 1},   // 14/20 = 0.7
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.number << " in " << k.w << "x" << k.h);
    RgbImage img = blank(120, 80);
    paint_mark(img, k.number, 50, 30, k.w, k.h);
    const Rgb c = mark_palette[k.number % 6];
    const std::string text = std::to_string(k.number);
    expect_label(img, text, 50, 30, k.scale, c);
    const int64_t label_w = (4 * static_cast<int64_t>(text.size()) + 2) * k.scale;
    // Just right of the label and just below it: outline or untouched.
    const int64_t right = 50 + label_w;
    const Rgb beside = at(img, right, 33);
    const bool on_outline = right <= 50 + static_cast<int64_t>(k.w) && right >= 50 + k.w - 1;
    EXPECT_TRUE(same(beside, on_outline ? c : kBlack)) << "column " << right;
  }
}

// The colour comes from mark_palette indexed by number mod 6. (284, 30) lies on the right outline
// of the box 5..285, and (5, 5) is its corner.
TEST(MarkPaint, ColourByNumberModSix) {
  const std::pair<uint64_t, Rgb> cases[] = {
      {7, {14, 165, 233}},  {12, {225, 29, 72}}, {2, {22, 163, 74}},
      {3, {217, 119, 6}},   {10, {124, 58, 237}}, {11, {8, 145, 178}},
      {std::numeric_limits<uint64_t>::max(), {217, 119, 6}},  // 2^64-1 mod 6 = 3
  };
  for (const auto& [n, colour] : cases) {
    RgbImage img = blank(300, 60);
    paint_mark(img, n, 5, 5, 280, 40);
    EXPECT_TRUE(pixel_is(img, 284, 30, colour)) << n;
    EXPECT_TRUE(pixel_is(img, 5, 5, colour)) << n;
  }
}

// The offsets 45 and 43 are the distances between the two placements: 40 minus -5 and 40 minus -3,
// and 40 minus 25 and 40 minus 22 for the second image.
TEST(MarkPaint, MarkAtTheEdgeIsClippedNotShifted) {
  // The same mark once inside a large image and once hanging over the
  // top-left corner of a small one: the visible pixels agree.
  RgbImage inside = blank(120, 100);
  paint_mark(inside, 8, 40, 40, 40, 30);
  RgbImage edge = blank(60, 50);
  paint_mark(edge, 8, -5, -3, 40, 30);
  for (int64_t y = 0; y < edge.height; ++y)
    for (int64_t x = 0; x < edge.width; ++x)
      ASSERT_TRUE(pixel_is(edge, x, y, at(inside, x + 45, y + 43)));
  // The same over the bottom-right corner.
  RgbImage far = blank(40, 40);
  paint_mark(far, 8, 25, 22, 40, 30);
  for (int64_t y = 0; y < far.height; ++y)
    for (int64_t x = 0; x < far.width; ++x)
      ASSERT_TRUE(pixel_is(far, x, y, at(inside, x + 15, y + 18)));
}

// Boxes that lie wholly outside the image, including infinite and ±1e300 corners, leave every
// pixel unchanged. A NaN corner behaves like 0. A 0 x 0 box at the origin still paints its label,
// so (0, 0) takes palette entry 3 (9 mod 6).
TEST(MarkPaint, DegenerateBoxes) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  // Boxes wholly off the image (even with extreme corners) paint nothing.
  const std::array<std::array<double, 4>, 7> off{{
      {1e18, 1e18, 1e18, 1e18},
      {-1e300, -1e300, 10, 10},
      {-inf, -inf, 1, 1},
      {inf, 5, 10, 10},
      {500, 5, 10, 10},
      {5, -400, 10, 10},
      {-1e300, -1e300, 2e300, 2e300},
  }};
  for (const auto& b : off) {
    RgbImage img = blank(64, 48);
    paint_mark(img, 123456789, b[0], b[1], b[2], b[3]);
    EXPECT_EQ(img.pixels, blank(64, 48).pixels) << b[0] << " " << b[1] << " " << b[2];
  }
  // A NaN corner counts as 0.
  RgbImage a = blank(64, 48), b = blank(64, 48);
  paint_mark(a, 9, nan, nan, 5, 5);
  paint_mark(b, 9, 0, 0, 0, 0);
  EXPECT_EQ(a.pixels, b.pixels);
  EXPECT_TRUE(pixel_is(a, 0, 0, mark_palette[3]));
  // A box with negative size still gets its label and inner lines.
  RgbImage neg = blank(64, 48);
  paint_mark(neg, 4, 30, 30, -10, -10);
  expect_label(neg, "4", 30, 30, 1, mark_palette[4]);
}

// ---- JPEG round trip -------------------------------------------------------

// Test captures are written with libjpeg directly, in the forms a browser
// or another encoder may send.
struct CaptureForm {
  // luma_sampling 2 with libjpeg's default chroma factor of 1 makes 4:2:0; the defaults give 4:4:4
  // at quality 90, baseline.
  int luma_sampling = 1;  // 2: 4:2:0
  int quality = 90;
  bool progressive = false;
};

// `components` bytes per pixel: 1 grey, 3 RGB, 4 CMYK.
std::string encode_capture(const uint8_t* pixels, int64_t w, int64_t h, int components,
                           CaptureForm form = {}) {
  // jpeg_mem_dest allocates the output buffer itself. The bytes are copied into a string and the
  // buffer is released with free.
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = components;
  // libjpeg requires in_color_space to be set before jpeg_set_defaults, which chooses the
  // component layout from it.
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, form.quality, TRUE);
  if (components == 3) {
    c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = form.luma_sampling;
    c.dct_method = JDCT_IFAST;
  }
  if (form.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  // next_scanline counts the rows already written, so it also indexes the next input row.
  const size_t stride = size_t(w) * size_t(components);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(pixels) + c.next_scanline * stride;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string s(reinterpret_cast<char*>(out), size);
  free(out);
  return s;
}

std::string encode_capture(const RgbImage& img, CaptureForm form = {}) {
  return encode_capture(img.pixels.data(), img.width, img.height, 3, form);
}

// A small capture as a browser would send it: 4:2:0, another quality.
std::string sample_capture(int64_t w = 160, int64_t h = 100, bool progressive = false) {
  // The red channel is a diagonal gradient x+y, which wraps past 255 in the uint8_t cast (158+99 =
  // 257 becomes 1); green and blue stay at 128.
  RgbImage img = blank(w, h, {128, 128, 128});
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) img.pixels[size_t((y * w + x) * 3)] = uint8_t(x + y);
  return encode_capture(img, {2, 90, progressive});
}

// The parts of a JPEG's marker stream that expect_quality80_baseline checks.
struct JpegInfo {
  bool jfif = false;
  std::vector<uint8_t> sof_markers;
  int components = 0;
  std::vector<std::pair<int, int>> sampling;  // (h, v) per component
  std::vector<std::pair<int, std::array<uint8_t, 64>>> dqt;  // (table id, zig-zag values)
  std::vector<std::pair<int, std::array<uint8_t, 16>>> dht;  // (class << 4 | id, code counts)
  int scans = 0;
  bool restart_interval = false;  // a DRI marker
};

// Walks the marker segments after SOI. Each segment's two-byte length includes the length bytes
// themselves, so a segment ends at i+2+len. The SOF range C0..CF leaves out C4 (DHT), C8 and CC.
// In an SOF body, byte 5 is the component count, followed by 3 bytes per component: id, sampling,
// table.
JpegInfo read_markers(const std::string& j) {
  JpegInfo info;
  auto u8 = [&](size_t i) { return static_cast<uint8_t>(j.at(i)); };
  EXPECT_EQ(u8(0), 0xFF);
  EXPECT_EQ(u8(1), 0xD8);
  size_t i = 2;
  while (i + 4 <= j.size()) {
    EXPECT_EQ(u8(i), 0xFF);
    const uint8_t m = u8(i + 1);
    const size_t len = size_t(u8(i + 2)) << 8 | u8(i + 3);
    const size_t body = i + 4, end = i + 2 + len;
    if (m == 0xE0 && j.compare(body, 5, std::string("JFIF\0", 5)) == 0) info.jfif = true;
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      info.sof_markers.push_back(m);
      info.components = u8(body + 5);
      for (int c = 0; c < info.components; ++c) {
        const uint8_t hv = u8(body + 6 + size_t(c) * 3 + 1);
        info.sampling.emplace_back(hv >> 4, hv & 15);
      }
    }
    if (m == 0xDB) {
      // With 8-bit precision, each quantisation table is one id byte plus 64 values, so 65 bytes
      // per table.
      for (size_t p = body; p < end; p += 65) {
        EXPECT_EQ(u8(p) >> 4, 0) << "8-bit tables only";
        std::array<uint8_t, 64> t{};
        for (size_t k = 0; k < 64; ++k) t[k] = u8(p + 1 + k);
        info.dqt.emplace_back(u8(p) & 15, t);
      }
    }
    if (m == 0xC4) {
      // A Huffman table is one class/id byte and 16 code counts, followed by as many symbol bytes
      // as the counts add up to.
      for (size_t p = body; p < end;) {
        std::array<uint8_t, 16> counts{};
        size_t total = 0;
        for (size_t k = 0; k < 16; ++k) total += counts[k] = u8(p + 1 + k);
        info.dht.emplace_back(u8(p), counts);
        p += 17 + total;
      }
    }
    if (m == 0xDD) info.restart_interval = true;
    // Entropy-coded data has no length, so the bytes are skipped until a 0xFF followed by a byte
    // that is neither stuffing (00) nor a restart marker (D0..D7). The walk stops at EOI or at the
    // end of the data.
    if (m == 0xDA) {
      // Count the scans: skip entropy-coded data (stuffed 0xFF00 and RSTn)
      // up to the next marker.
      ++info.scans;
      size_t p = end;
      while (p + 1 < j.size() && !(u8(p) == 0xFF && u8(p + 1) != 0 &&
                                   !(u8(p + 1) >= 0xD0 && u8(p + 1) <= 0xD7)))
        ++p;
      if (p + 1 >= j.size() || u8(p + 1) == 0xD9) break;
      i = p;
      continue;
    }
    i = end;
  }
  return info;
}

// The example tables of ITU-T T.81 Annex K, in natural order.
constexpr std::array<int, 64> kLuma{
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> kChroma{
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
constexpr std::array<int, 64> kZigZag{
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// This is libjpeg's quality scaling: quality 80 gives a 40% factor, so 16 becomes (640+50)/100 =
// 6, clamped to 1..255. The values are stored in zig-zag order, the order DQT segments use.
std::array<uint8_t, 64> quality80(const std::array<int, 64>& natural) {
  std::array<uint8_t, 64> out{};
  for (size_t k = 0; k < 64; ++k) {
    const int q = (natural[size_t(kZigZag[k])] * 40 + 50) / 100;
    out[k] = static_cast<uint8_t>(q < 1 ? 1 : q > 255 ? 255 : q);
  }
  return out;
}

// Checks one JFIF baseline SOF0 with a single scan and no restart interval, three components all
// sampled 1x1 (4:4:4), and two quantisation tables at quality 80. It also checks the standard
// Huffman tables, which means the coding is not optimised. The tables are sorted because their
// order in the file does not matter.
void expect_quality80_baseline(const std::string& jpeg) {
  const JpegInfo info = read_markers(jpeg);
  EXPECT_TRUE(info.jfif);
  EXPECT_EQ(info.sof_markers, std::vector<uint8_t>{0xC0});
  EXPECT_EQ(info.scans, 1);
  EXPECT_FALSE(info.restart_interval);
  ASSERT_EQ(info.components, 3);
  for (const auto& s : info.sampling) EXPECT_EQ(s, std::make_pair(1, 1));
  ASSERT_EQ(info.dqt.size(), 2u);
  EXPECT_EQ(info.dqt[0].first, 0);
  EXPECT_EQ(info.dqt[0].second, quality80(kLuma));
  EXPECT_EQ(info.dqt[1].first, 1);
  EXPECT_EQ(info.dqt[1].second, quality80(kChroma));
  // The standard's example Huffman tables (code counts per length).
  const std::vector<std::pair<int, std::array<uint8_t, 16>>> standard{
      {0x00, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
      {0x10, {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d}},
      {0x01, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}},
      {0x11, {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}},
  };
  auto dht = info.dht;
  std::sort(dht.begin(), dht.end());
  auto want = standard;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(dht, want);
}

ScanElement numbered(uint64_t n, double x, double y, double w, double h,
                     ElementKind kind = ElementKind::Interactive) {
  ScanElement e;
  e.number = n;
  e.kind = kind;
  e.x = x;
  e.y = y;
  e.w = w;
  e.h = h;
  return e;
}

// The largest difference over the three channels. The uint8_t fields are promoted to int, so a
// negative difference is safe to pass to abs.
int distance(Rgb a, Rgb b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// A page record gets no outline, so only re-encoding loss separates the input from the output; a
// 24-level tolerance covers that loss.
TEST(MarkImage, EncodedWithQuality80FullChromaBaseline) {
  const std::string capture = sample_capture();
  const std::vector<ScanElement> page_only{numbered(1, 0, 0, 160, 100, ElementKind::Page)};
  const std::string out = annotate_screenshot(capture, true, page_only);
  EXPECT_NE(out, capture);
  expect_quality80_baseline(out);
  // The page record gets no mark: the image is the capture re-encoded.
  auto before = decode_jpeg_rgb(capture);
  auto after = decode_jpeg_rgb(out);
  ASSERT_TRUE(before.ok() && after.ok());
  ASSERT_EQ(after->width, 160);
  ASSERT_EQ(after->height, 100);
  int worst = 0;
  for (int64_t y = 0; y < 100; ++y)
    for (int64_t x = 0; x < 160; ++x)
      worst = std::max(worst, distance(at(*before, x, y), at(*after, x, y)));
  EXPECT_LT(worst, 24);
}

// Records 2 and 3 share a box, and 3 is painted later, so its palette-3 outline is what remains.
// Its label is at scale 2, so block (1, 0) of the 3, which is lit, covers (24, 22). Records that
// are unnumbered, scrolled out, or of page kind leave the grey untouched.
TEST(MarkImage, PaintsNumberedRecordsInListOrder) {
  const std::string capture = encode_capture(blank(320, 200, {128, 128, 128}), {2, 90});
  ScanElement unnumbered = numbered(0, 200, 120, 100, 60);
  unnumbered.number.reset();
  ScanElement scrolled_out = numbered(4, 230, 130, 60, 40);  // hidden by its scroll box
  scrolled_out.scrolled_out = true;
  const std::vector<ScanElement> records{
      numbered(1, 0, 0, 320, 200, ElementKind::Page),
      numbered(2, 20, 20, 200, 100),             // green
      numbered(3, 20, 20, 200, 100, ElementKind::Text),  // orange, painted over it
      unnumbered,
      scrolled_out,
  };
  const std::string out = annotate_screenshot(capture, true, records);
  auto img = decode_jpeg_rgb(out);
  ASSERT_TRUE(img.ok());
  const Rgb grey{128, 128, 128};
  EXPECT_LT(distance(at(*img, 120, 20), mark_palette[3]), 48);    // top edge
  EXPECT_LT(distance(at(*img, 219, 80), mark_palette[3]), 48);    // right edge
  EXPECT_LT(distance(at(*img, 24, 22), kWhite), 48);              // a lit block of the 3
  EXPECT_LT(distance(at(*img, 160, 2), grey), 16);                // no page outline
  EXPECT_LT(distance(at(*img, 250, 121), grey), 16);              // unnumbered record
  EXPECT_LT(distance(at(*img, 260, 130), grey), 16);              // no mark for what is scrolled out
  EXPECT_LT(distance(at(*img, 232, 132), grey), 16);
  EXPECT_LT(distance(at(*img, 120, 70), grey), 16);               // box interior
}

TEST(MarkImage, CaptureComesBackUnchanged) {
  const std::string capture = sample_capture();
  const std::vector<ScanElement> records{numbered(1, 0, 0, 160, 100, ElementKind::Page),
                                         numbered(2, 10, 10, 50, 30)};
  // CMYK capture.
  std::vector<uint8_t> cmyk(32 * 16 * 4, 40);
  const std::string cmyk_jpeg = encode_capture(cmyk.data(), 32, 16, 4);
  // A capture whose header claims 60000 x 60000 pixels (over 512 MiB decoded).
  std::string huge = capture;
  // The first SOF0 marker is found, and its height and width bytes (offsets 5..8, after the length
  // and precision) are overwritten with 60000 each.
  for (size_t i = 2; i + 9 < huge.size(); ++i) {
    if (uint8_t(huge[i]) == 0xFF && uint8_t(huge[i + 1]) == 0xC0) {
      huge[i + 5] = char(0xEA), huge[i + 6] = char(0x60);
      huge[i + 7] = char(0xEA), huge[i + 8] = char(0x60);
      break;
    }
  }
  const std::pair<const char*, std::string> cases[] = {
      {"not a JPEG", "not a jpeg at all"},
      {"empty", ""},
      {"start marker only", std::string("\xFF\xD8", 2)},
      {"header cut short", capture.substr(0, 20)},
      {"CMYK", cmyk_jpeg},
      {"too large", huge},
  };
  // Each capture that cannot be decoded or marked comes back byte for byte, and so does any
  // capture when marks are turned off.
  for (const auto& [name, bytes] : cases) {
    EXPECT_EQ(annotate_screenshot(bytes, true, records), bytes) << name;
  }
  EXPECT_EQ(annotate_screenshot(capture, false, records), capture) << "marks off";
}

// A one-component grey capture is decoded to RGB, so the mark keeps its colour and the output
// still has three components.
TEST(MarkImage, GreyCaptureIsMarkedInColour) {
  std::vector<uint8_t> grey(64 * 48, 200);
  const std::string capture = encode_capture(grey.data(), 64, 48, 1);
  const std::string marked = annotate_screenshot(capture, true, {numbered(2, 4, 4, 50, 30)});
  expect_quality80_baseline(marked);
  auto img = decode_jpeg_rgb(marked);
  ASSERT_TRUE(img.ok());
  EXPECT_LT(distance(at(*img, 30, 4), mark_palette[2]), 48);
}

// Sets environment variables for one scope and puts the old values back.
class ScopedEnv {
 public:
  // Each old value is saved before it is overwritten, and the destructor puts all of them back.
  // Copying is deleted so that the values are restored only once.
  explicit ScopedEnv(std::vector<std::pair<std::string, std::string>> vars) {
    for (auto& [name, value] : vars) {
      const char* old = getenv(name.c_str());
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, old] : saved_) {
      if (old) setenv(name.c_str(), old->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(MarkImage, HostEnvironmentDoesNotChangeTheFormat) {
  // Variables other JPEG front ends and the memory manager read: optimised
  // or arithmetic coding, progressive scans, restart markers, and a
  // 1000-byte memory limit that would stop a progressive capture decoding.
  const std::string capture = sample_capture(160, 100, /*progressive=*/true);
  // This confirms that the input really is progressive (SOF2), while the marked output must still
  // be baseline.
  ASSERT_EQ(read_markers(capture).sof_markers, std::vector<uint8_t>{0xC2});
  ScopedEnv env({{"TJ_OPTIMIZE", "1"},
                 {"TJ_PROGRESSIVE", "1"},
                 {"TJ_ARITHMETIC", "1"},
                 {"TJ_RESTART", "1"},
                 {"JPEGMEM", "1"}});
  const std::string marked = annotate_screenshot(capture, true, {numbered(2, 10, 10, 60, 30)});
  ASSERT_NE(marked, capture);
  expect_quality80_baseline(marked);
  auto img = decode_jpeg_rgb(marked);
  ASSERT_TRUE(img.ok());
  EXPECT_LT(distance(at(*img, 40, 10), mark_palette[2]), 48);
  auto direct = encode_jpeg_rgb(*img);
  ASSERT_TRUE(direct.ok());
  expect_quality80_baseline(*direct);
}

TEST(MarkImage, NoisyImageOutgrowsTheFirstOutputBuffer) {
  // Noise compresses badly: the output is larger than the pixels' quarter
  // the encoder starts with, so its buffer has to grow mid-stream.
  RgbImage noise = blank(96, 64);
  uint32_t x = 12345;
  // A linear congruential sequence; only the top byte of each 32-bit state is used, which gives
  // noise that repeats identically on every run.
  for (auto& p : noise.pixels) p = uint8_t((x = x * 1103515245u + 12345u) >> 24);
  auto jpeg = encode_jpeg_rgb(noise);
  ASSERT_TRUE(jpeg.ok());
  EXPECT_GT(jpeg->size(), noise.pixels.size() / 4);
  // Ending in EOI shows that the grown buffer still holds the complete stream.
  EXPECT_EQ(uint8_t(jpeg->back()), 0xD9);
  expect_quality80_baseline(*jpeg);
  auto back = decode_jpeg_rgb(*jpeg);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->width, 96);
  EXPECT_EQ(back->height, 64);
}

TEST(MarkImage, TruncatedCaptureStillDecodes) {
  // Data cut short inside the scan is a warning: the rows that are missing
  // come back filled, the image is marked.
  const std::string capture = sample_capture(160, 100);
  // Cutting the capture at two thirds drops part of the scan data along with the EOI marker.
  const std::string cut = capture.substr(0, capture.size() * 2 / 3);
  auto img = decode_jpeg_rgb(cut);
  ASSERT_TRUE(img.ok()) << img.error().message;
  EXPECT_EQ(img->width, 160);
  EXPECT_EQ(img->height, 100);
  const std::string marked = annotate_screenshot(cut, true, {numbered(2, 10, 10, 60, 30)});
  EXPECT_NE(marked, cut);
  expect_quality80_baseline(marked);
}

// Eight threads each run 20 rounds of decode, encode and annotate, and compare every result with
// the one computed once on the main thread. Mismatches are tallied in an atomic and checked once,
// after all the threads are joined.
TEST(MarkImage, DecoderRunsOnManyThreads) {
  const std::string capture = sample_capture(160, 100);
  auto want = decode_jpeg_rgb(capture);
  ASSERT_TRUE(want.ok());
  const std::string want_jpeg = encode_jpeg_rgb(*want).value();
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        auto got = decode_jpeg_rgb(capture);
        if (!got.ok() || got->pixels != want->pixels) ++mismatches;
        auto enc = encode_jpeg_rgb(*want);
        if (!enc.ok() || *enc != want_jpeg) ++mismatches;
        if (annotate_screenshot("not a jpeg", true, {}) != "not a jpeg") ++mismatches;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace qv
