// Marks on a 1280x800 capture with 300 numbered elements, against a bare
// decode + encode of the same capture measured in the same run. Reports the
// whole step's time over the bare round trip, split into the painting and
// the encoder's extra work on the marked pixels (more detail to code).
// Exits 1 when the painting's share of the bare round trip reaches 10%.
// Build with -DQV_BENCH=ON, Release for meaningful numbers.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <random>
#include <string>
#include <vector>

#include "tree/marks.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// A page-like capture: a header bar, a photo-like panel (smooth gradient)
// and lines of small dark glyphs on a light background.
std::string make_capture(int w, int h) {
  std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
  std::mt19937 rng(7);
  auto put = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
    p[0] = r, p[1] = g, p[2] = b;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (y < 56) put(x, y, 32, 41, 64);
      else if (x >= 900 && y >= 100 && y < 420) put(x, y, uint8_t(x / 6), uint8_t(y / 3), uint8_t(160 + (x + y) % 64));
      else put(x, y, 250, 250, 250);
    }
  // Glyph cells of 7 x 12 pixels on lines 22 pixels apart.
  for (int line = 70; line + 12 < h; line += 22)
    for (int cell = 16; cell + 7 < 880; cell += 7) {
      if (rng() % 9 == 0) continue;  // spaces
      const uint64_t bits = rng();
      for (int gy = 2; gy < 11; ++gy)
        for (int gx = 1; gx < 6; ++gx)
          if ((bits >> ((gy * 5 + gx) % 64)) & 1 && rng() % 2) put(cell + gx, line + gy, 40, 40, 48);
    }
  // 4:2:0 at quality 80, as a browser sends it.
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 80, TRUE);
  c.dct_method = JDCT_IFAST;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = &rgb[size_t(c.next_scanline) * size_t(w) * 3];
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string jpeg(reinterpret_cast<char*>(out), size);
  std::free(out);
  return jpeg;
}

// The page record and `marks` elements laid out like a dense page: rows
// of links and buttons, 10 to a row.
std::vector<qv::ScanElement> make_records(int w, int h, int marks) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> jitter(0, 12), uw(36, 112), uh(16, 24);
  std::vector<qv::ScanElement> v;
  qv::ScanElement page;
  page.number = 1;
  page.kind = qv::ElementKind::Page;
  page.w = w;
  page.h = h;
  v.push_back(page);
  for (int i = 0; i < marks; ++i) {
    qv::ScanElement e;
    e.number = uint64_t(i + 2);
    e.kind = qv::ElementKind::Interactive;
    e.x = (i % 10) * (w / 10.0) + jitter(rng);
    e.y = 60 + (i / 10) * ((h - 60) / (marks / 10.0)) + jitter(rng) / 4;
    e.w = uw(rng);
    e.h = uh(rng);
    v.push_back(e);
  }
  return v;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  constexpr int kW = 1280, kH = 800, kMarks = 300, kRuns = 41;
  const std::string capture = make_capture(kW, kH);
  const auto records = make_records(kW, kH, kMarks);
  auto ms = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
  };

  std::vector<double> bare, step, paint;
  size_t sink = 0;
  for (int run = 0; run < kRuns + 3; ++run) {
    // Bare round trip of the capture.
    auto t0 = Clock::now();
    auto img = qv::decode_jpeg_rgb(capture);
    auto enc = qv::encode_jpeg_rgb(*img);
    auto t1 = Clock::now();
    // The whole marks step.
    const std::string out = qv::annotate_screenshot(capture, true, records);
    auto t2 = Clock::now();
    // The painting alone, on a freshly decoded image.
    auto fresh = qv::decode_jpeg_rgb(capture);
    auto t3 = Clock::now();
    for (const auto& r : records)
      if (r.kind != qv::ElementKind::Page) qv::paint_mark(*fresh, *r.number, r.x, r.y, r.w, r.h);
    auto t4 = Clock::now();
    sink += enc->size() + out.size() + fresh->pixels[7];
    if (run < 3) continue;  // warm-up
    bare.push_back(ms(t0, t1));
    step.push_back(ms(t1, t2));
    paint.push_back(ms(t3, t4));
  }
  const double b = median(bare), m = median(step), p = median(paint);
  const double paint_share = p / b;
  std::printf("capture %dx%d, %zu bytes, %d marks (medians of %d runs)  [%zu]\n", kW, kH,
              capture.size(), kMarks, kRuns, sink % 10);
  std::printf("bare decode + encode:        %7.3f ms\n", b);
  std::printf("marks step:                  %7.3f ms  (%+.1f%% over bare)\n", m, (m - b) / b * 100.0);
  std::printf("  painting:                  %7.3f ms  (%.1f%% of bare, target < 10%%)\n", p,
              paint_share * 100.0);
  std::printf("  encoding the marked detail:%7.3f ms  (%.1f%% of bare)\n", m - b - p,
              (m - b - p) / b * 100.0);
  return paint_share < 0.10 ? 0 : 1;
}
