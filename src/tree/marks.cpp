#include "tree/marks.hpp"

// The libjpeg API, not TurboJPEG's: TurboJPEG reads TJ_OPTIMIZE,
// TJ_PROGRESSIVE, TJ_ARITHMETIC and TJ_RESTART from the environment on every
// call, so a host's environment would change the file format written here.
#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <limits>
#include <cstdlib>

#include "core/text.hpp"

namespace qv {
namespace {

// ---- libjpeg glue -----------------------------------------------------------
//
// libjpeg reports a fatal error through error_exit, which must not return:
// it jumps back to the setjmp of the stage that made the call (a member
// function whose locals are all trivial, so the jump skips no destructor).
// Nothing is ever printed; warnings (e.g. data cut short) are left to the
// library's own count and do not fail a stage.

struct JpegTrap {
  jpeg_error_mgr mgr;  // first: libjpeg's err pointer is also the trap's
  std::jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
};

[[noreturn]] void trap_error_exit(j_common_ptr c) {
  auto* trap = reinterpret_cast<JpegTrap*>(c->err);
  c->err->format_message(c, trap->text);
  std::longjmp(trap->jump, 1);
}

void trap_output_message(j_common_ptr) {}

void arm(JpegTrap& trap) {
  jpeg_std_error(&trap.mgr);
  trap.mgr.error_exit = trap_error_exit;
  trap.mgr.output_message = trap_output_message;
  trap.text[0] = '\0';
}

std::string jpeg_error(const char* what, const JpegTrap& trap) {
  std::string s = what;
  s += ": ";
  s += trap.text;
  return s;
}

// Rows handed to libjpeg per call.
constexpr JDIMENSION kRowBatch = 16;

class JpegDecoder {
 public:
  JpegDecoder() {
    arm(trap_);
    cinfo_.err = &trap_.mgr;
  }
  ~JpegDecoder() { jpeg_destroy_decompress(&cinfo_); }
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  // Reads the header and fixes the output as 8-bit RGB at full size.
  bool read_header(const unsigned char* data, size_t size) {
    if (setjmp(trap_.jump)) return false;
    jpeg_create_decompress(&cinfo_);
    // The memory manager takes a limit from JPEGMEM; none here.
    cinfo_.mem->max_memory_to_use = 0;
    jpeg_mem_src(&cinfo_, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo_, TRUE);
    if (cinfo_.jpeg_color_space == JCS_CMYK || cinfo_.jpeg_color_space == JCS_YCCK) return true;
    cinfo_.out_color_space = JCS_RGB;
    jpeg_calc_output_dimensions(&cinfo_);
    return true;
  }

  // Decodes every row into `out` (output_width * 3 bytes per row).
  bool read_rows(uint8_t* out) {
    if (setjmp(trap_.jump)) return false;
    jpeg_start_decompress(&cinfo_);
    const size_t stride = static_cast<size_t>(cinfo_.output_width) * 3;
    while (cinfo_.output_scanline < cinfo_.output_height) {
      JSAMPROW rows[kRowBatch];
      const JDIMENSION first = cinfo_.output_scanline;
      const JDIMENSION n = std::min(kRowBatch, cinfo_.output_height - first);
      for (JDIMENSION i = 0; i < n; ++i) rows[i] = out + static_cast<size_t>(first + i) * stride;
      jpeg_read_scanlines(&cinfo_, rows, n);
    }
    jpeg_finish_decompress(&cinfo_);
    return true;
  }

  const jpeg_decompress_struct& info() const { return cinfo_; }
  const JpegTrap& trap() const { return trap_; }

 private:
  JpegTrap trap_;
  jpeg_decompress_struct cinfo_{};  // zeroed: destroying it before creation is a no-op
};

// Writes the compressed stream into a malloc'd buffer that grows as needed
// (realloc may move it without copying; no exception can start inside
// libjpeg's frames).
class JpegEncoder {
 public:
  explicit JpegEncoder(size_t first_guess) {
    arm(trap_);
    cinfo_.err = &trap_.mgr;
    cinfo_.client_data = this;
    dest_.init_destination = init_destination;
    dest_.empty_output_buffer = empty_output_buffer;
    dest_.term_destination = term_destination;
    first_guess_ = std::clamp<size_t>(first_guess, 4096, size_t{64} << 20);
  }
  ~JpegEncoder() {
    jpeg_destroy_compress(&cinfo_);
    std::free(buf_);
  }
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  bool encode(const RgbImage& img) {
    if (setjmp(trap_.jump)) return false;
    jpeg_create_compress(&cinfo_);
    cinfo_.mem->max_memory_to_use = 0;
    cinfo_.dest = &dest_;
    cinfo_.image_width = static_cast<JDIMENSION>(img.width);
    cinfo_.image_height = static_cast<JDIMENSION>(img.height);
    cinfo_.input_components = 3;
    cinfo_.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo_);  // YCbCr, JFIF header, standard Huffman tables
    jpeg_set_quality(&cinfo_, 80, TRUE);
    for (int c = 0; c < 3; ++c) {
      cinfo_.comp_info[c].h_samp_factor = 1;
      cinfo_.comp_info[c].v_samp_factor = 1;
    }
    cinfo_.write_JFIF_header = TRUE;
    cinfo_.optimize_coding = FALSE;
    cinfo_.arith_code = FALSE;
    cinfo_.restart_interval = 0;
    cinfo_.restart_in_rows = 0;
    cinfo_.scan_info = nullptr;  // one sequential scan: baseline
    cinfo_.num_scans = 0;
    // The fast integer DCT: at quality 80 its error is far below the
    // quantisation step, and it keeps the encoder's cost where it was.
    cinfo_.dct_method = JDCT_IFAST;
    jpeg_start_compress(&cinfo_, TRUE);
    const size_t stride = static_cast<size_t>(img.width) * 3;
    // libjpeg reads the rows without writing them.
    auto* pixels = const_cast<uint8_t*>(img.pixels.data());
    while (cinfo_.next_scanline < cinfo_.image_height) {
      JSAMPROW rows[kRowBatch];
      const JDIMENSION first = cinfo_.next_scanline;
      const JDIMENSION n = std::min(kRowBatch, cinfo_.image_height - first);
      for (JDIMENSION i = 0; i < n; ++i) rows[i] = pixels + static_cast<size_t>(first + i) * stride;
      jpeg_write_scanlines(&cinfo_, rows, n);
    }
    jpeg_finish_compress(&cinfo_);
    return true;
  }

  std::string output() const { return std::string(reinterpret_cast<const char*>(buf_), used_); }
  const JpegTrap& trap() const { return trap_; }

 private:
  static JpegEncoder& self(j_compress_ptr c) { return *static_cast<JpegEncoder*>(c->client_data); }

  static void init_destination(j_compress_ptr c) {
    JpegEncoder& e = self(c);
    if (!e.grow(e.first_guess_)) ERREXIT(c, JERR_OUT_OF_MEMORY);
  }
  // Called only when the whole buffer is full.
  static boolean empty_output_buffer(j_compress_ptr c) {
    JpegEncoder& e = self(c);
    if (e.cap_ > std::numeric_limits<size_t>::max() / 2 || !e.grow(e.cap_ * 2))
      ERREXIT(c, JERR_OUT_OF_MEMORY);
    return TRUE;
  }
  static void term_destination(j_compress_ptr c) {
    JpegEncoder& e = self(c);
    e.used_ = e.cap_ - e.dest_.free_in_buffer;
  }

  // Grows the buffer to `size`, keeping what is written; false when out of
  // memory.
  bool grow(size_t size) {
    const size_t used = buf_ ? cap_ - dest_.free_in_buffer : 0;
    void* p = std::realloc(buf_, size);
    if (!p) return false;
    buf_ = static_cast<JOCTET*>(p);
    cap_ = size;
    dest_.next_output_byte = buf_ + used;
    dest_.free_in_buffer = cap_ - used;
    return true;
  }

  JpegTrap trap_;
  jpeg_compress_struct cinfo_{};
  jpeg_destination_mgr dest_{};
  size_t first_guess_ = 0;
  JOCTET* buf_ = nullptr;
  size_t cap_ = 0;
  size_t used_ = 0;
};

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
  JpegDecoder dec;
  if (!dec.read_header(reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size()))
    return Error::msg(jpeg_error("JPEG header", dec.trap()));
  const jpeg_decompress_struct& info = dec.info();
  if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK)
    return Error::msg("CMYK JPEG");
  if (info.output_width == 0 || info.output_height == 0 || info.output_components != 3)
    return Error::msg("empty JPEG image");
  // The limit bounds the buffer allocated below, before any pixel work.
  const uint64_t bytes =
      static_cast<uint64_t>(info.output_width) * static_cast<uint64_t>(info.output_height) * 3;
  if (bytes > kMaxDecodedJpegBytes) return Error::msg("JPEG image too large to decode");
  RgbImage img;
  img.width = info.output_width;
  img.height = info.output_height;
  img.pixels.resize(static_cast<size_t>(bytes));
  if (!dec.read_rows(img.pixels.data())) return Error::msg(jpeg_error("JPEG decode", dec.trap()));
  return img;
}

Result<std::string> encode_jpeg_rgb(const RgbImage& img) {
  constexpr int64_t kMaxSide = 65535;
  if (img.width <= 0 || img.height <= 0 || img.width > kMaxSide || img.height > kMaxSide)
    return Error::msg("image size not encodable as JPEG");
  const size_t bytes = static_cast<size_t>(img.width) * static_cast<size_t>(img.height) * 3;
  if (img.pixels.size() < bytes) return Error::msg("image buffer too short");
  // A quality-80 screenshot is typically a fifteenth of its pixel bytes; the
  // buffer doubles when a busy page needs more (untouched pages cost nothing).
  JpegEncoder enc(bytes / 4);
  if (!enc.encode(img)) return Error::msg(jpeg_error("JPEG encode", enc.trap()));
  return enc.output();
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
    if (!r.number || r.kind == ElementKind::Page || r.scrolled_out) continue;
    paint_mark(*img, *r.number, r.x, r.y, r.w, r.h);
  }
  auto out = encode_jpeg_rgb(*img);
  if (!out) return std::string(capture);
  return std::move(out).value();
}

}  // namespace qv
