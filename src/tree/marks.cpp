#include "tree/marks.hpp"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "core/text.hpp"

namespace qv {
namespace {

struct TjHandleCloser {
  void operator()(void* h) const { tjDestroy(h); }
};
using TjHandle = std::unique_ptr<void, TjHandleCloser>;

struct TjBufferFree {
  void operator()(unsigned char* p) const { tjFree(p); }
};

std::string tj_error(void* h, const char* what) {
  std::string s = what;
  s += ": ";
  s += tjGetErrorStr2(h);
  return s;
}

int64_t sat_sub(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_sub_overflow(a, b, &r))
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return r;
}

// Rounds half away from zero; NaN -> 0, out of range -> the nearest limit.
int64_t round_corner(double v) { return sat_i64(std::round(v)); }

// Fills [xa, xb) x [ya, yb), clipped to the image before looping.
void fill(RgbImage& img, Rgb c, int64_t xa, int64_t xb, int64_t ya, int64_t yb) {
  xa = std::max<int64_t>(xa, 0);
  ya = std::max<int64_t>(ya, 0);
  xb = std::min(xb, img.width);
  yb = std::min(yb, img.height);
  if (xa >= xb || ya >= yb) return;
  const size_t stride = static_cast<size_t>(img.width) * 3;
  for (int64_t y = ya; y < yb; ++y) {
    uint8_t* p = img.pixels.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(xa) * 3;
    for (int64_t x = xa; x < xb; ++x, p += 3) {
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    }
  }
}

// Row `y` from x0 to x1 inclusive.
void hline(RgbImage& img, Rgb c, int64_t x0, int64_t x1, int64_t y) {
  fill(img, c, x0, sat_add(x1, 1), y, sat_add(y, 1));
}

// Column `x` from y0 to y1 inclusive.
void vline(RgbImage& img, Rgb c, int64_t x, int64_t y0, int64_t y1) {
  fill(img, c, x, sat_add(x, 1), y0, sat_add(y1, 1));
}

// Label scale: 2 when the box holds the full-size label, else 1 or 2 by
// how much of it fits (never below 0.35 of full size).
int64_t label_scale(int64_t bw, int64_t bh, int64_t digits) {
  const int64_t full_w = 8 * digits + 4;
  if (bh >= 14 && bw >= full_w) return 2;
  const double a = bw < 2 ? 1.0 : static_cast<double>(bw);
  const double b = bh < 2 ? 1.0 : static_cast<double>(bh);
  double f = std::min(a / static_cast<double>(full_w), b / 14.0);
  f = std::max(f, 0.35);
  f = std::min(f, 1.0);
  return std::max<int64_t>(static_cast<int64_t>(std::round(2.0 * f)), 1);
}

}  // namespace

Result<RgbImage> decode_jpeg_rgb(std::string_view jpeg) {
  if (jpeg.empty()) return Error::msg("empty JPEG");
  TjHandle h(tjInitDecompress());
  if (!h) return Error::msg("JPEG decoder unavailable");
  const auto* buf = reinterpret_cast<const unsigned char*>(jpeg.data());
  const auto size = static_cast<unsigned long>(jpeg.size());
  int w = 0, ht = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(h.get(), buf, size, &w, &ht, &subsamp, &colorspace) != 0)
    return Error::msg(tj_error(h.get(), "JPEG header"));
  if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) return Error::msg("CMYK JPEG");
  if (w <= 0 || ht <= 0) return Error::msg("empty JPEG image");
  const uint64_t components = colorspace == TJCS_GRAY ? 1 : 3;
  if (static_cast<uint64_t>(w) * static_cast<uint64_t>(ht) * components > kMaxDecodedJpegBytes)
    return Error::msg("JPEG image too large to decode");
  RgbImage img;
  img.width = w;
  img.height = ht;
  img.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(ht) * 3);
  // A warning (e.g. data cut short) still yields a complete image.
  if (tjDecompress2(h.get(), buf, size, img.pixels.data(), w, 0, ht, TJPF_RGB, 0) != 0 &&
      tjGetErrorCode(h.get()) != TJERR_WARNING)
    return Error::msg(tj_error(h.get(), "JPEG decode"));
  return img;
}

Result<std::string> encode_jpeg_rgb(const RgbImage& img) {
  constexpr int64_t kMaxSide = 65535;
  if (img.width <= 0 || img.height <= 0 || img.width > kMaxSide || img.height > kMaxSide)
    return Error::msg("image size not encodable as JPEG");
  if (img.pixels.size() < static_cast<size_t>(img.width) * static_cast<size_t>(img.height) * 3)
    return Error::msg("image buffer too short");
  TjHandle h(tjInitCompress());
  if (!h) return Error::msg("JPEG encoder unavailable");
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  // TJSAMP_444 keeps full-resolution chroma; turbojpeg writes a baseline
  // JFIF file with the standard tables scaled for the quality, and
  // standard Huffman tables unless asked for optimised ones.
  const int rc = tjCompress2(h.get(), img.pixels.data(), static_cast<int>(img.width), 0,
                             static_cast<int>(img.height), TJPF_RGB, &out, &out_size,
                             TJSAMP_444, 80, 0);
  std::unique_ptr<unsigned char, TjBufferFree> owned(out);
  if (rc != 0 || !out) return Error::msg(tj_error(h.get(), "JPEG encode"));
  return std::string(reinterpret_cast<const char*>(out), out_size);
}

void paint_mark(RgbImage& img, uint64_t number, double x, double y, double w, double h) {
  const Rgb colour = mark_palette[number % mark_palette.size()];
  const int64_t x0 = round_corner(x);
  const int64_t y0 = round_corner(y);
  const int64_t x1 = round_corner(x + w);
  const int64_t y1 = round_corner(y + h);

  // Outline, two pixels thick, inwards from the rounded edges.
  if (x1 >= x0) {
    hline(img, colour, x0, x1, y0);
    hline(img, colour, x0, x1, y1);
    hline(img, colour, x0, x1, sat_add(y0, 1));
    hline(img, colour, x0, x1, sat_sub(y1, 1));
  }
  if (y1 >= y0) {
    vline(img, colour, x0, y0, y1);
    vline(img, colour, x1, y0, y1);
    vline(img, colour, sat_add(x0, 1), y0, y1);
    vline(img, colour, sat_sub(x1, 1), y0, y1);
  }

  // Label at the top-left corner, over the outline.
  const std::string label = std::to_string(number);
  const auto digits = static_cast<int64_t>(label.size());
  const int64_t s = label_scale(sat_sub(x1, x0), sat_sub(y1, y0), digits);
  fill(img, colour, x0, sat_add(x0, (4 * digits + 2) * s), y0, sat_add(y0, 7 * s));

  constexpr Rgb white{255, 255, 255};
  for (int64_t i = 0; i < digits; ++i) {
    const auto& glyph = mark_digit_font[static_cast<size_t>(label[static_cast<size_t>(i)] - '0')];
    for (int64_t r = 0; r < 5; ++r) {
      const int64_t by = sat_add(y0, s * (1 + r));
      for (int64_t c = 0; c < 3; ++c) {
        if (!(glyph[static_cast<size_t>(r)] & (4 >> c))) continue;
        const int64_t bx = sat_add(x0, s * (1 + 4 * i + c));
        fill(img, white, bx, sat_add(bx, s), by, sat_add(by, s));
      }
    }
  }
}

std::string annotate_screenshot(std::string_view capture, bool marks_enabled,
                                const std::vector<ScanElement>& records) {
  if (!marks_enabled) return std::string(capture);
  auto img = decode_jpeg_rgb(capture);
  if (!img) return std::string(capture);
  for (const auto& r : records) {
    if (!r.number || r.kind == ElementKind::Page) continue;
    paint_mark(*img, *r.number, r.x, r.y, r.w, r.h);
  }
  auto out = encode_jpeg_rgb(*img);
  if (!out) return std::string(capture);
  return std::move(out).value();
}

}  // namespace qv
