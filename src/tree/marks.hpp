// Numbered marks on the screenshot: every numbered element outlined in a
// colour and labelled at its top-left corner with its number in white
// 3x5 digits (not one wholly hidden by its scroll boxes). One decode,
// painting in place, one encode per scan.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "tree/scan_element.hpp"

namespace qv {

struct Rgb {
  uint8_t r, g, b;
};

// Mark colours, indexed by element number modulo 6.
inline constexpr std::array<Rgb, 6> mark_palette{{
    {225, 29, 72},    // E11D48
    {14, 165, 233},   // 0EA5E9
    {22, 163, 74},    // 16A34A
    {217, 119, 6},    // D97706
    {124, 58, 237},   // 7C3AED
    {8, 145, 178},    // 0891B2
}};

// One glyph per digit, five rows top to bottom; bit 2 is the left pixel,
// bit 0 the right one.
inline constexpr std::array<std::array<uint8_t, 5>, 10> mark_digit_font{{
    {7, 5, 5, 5, 7},  // 0
    {2, 6, 2, 2, 7},  // 1
    {7, 1, 7, 4, 7},  // 2
    {7, 1, 7, 1, 7},  // 3
    {5, 5, 7, 1, 1},  // 4
    {7, 4, 7, 1, 7},  // 5
    {7, 4, 7, 5, 7},  // 6
    {7, 1, 1, 1, 1},  // 7
    {7, 5, 7, 5, 7},  // 8
    {7, 5, 7, 1, 7},  // 9
}};

// 8-bit RGB, rows top to bottom, three bytes per pixel, no row padding.
struct RgbImage {
  int64_t width = 0;
  int64_t height = 0;
  std::vector<uint8_t> pixels;
};

// Largest decoded pixel buffer the decoder accepts (bytes).
inline constexpr uint64_t kMaxDecodedJpegBytes = uint64_t{512} << 20;

// Neither codec call reads the process environment, prints, or keeps state
// between calls; both may run on many threads at once.

// Decodes a JPEG into 8-bit RGB. Fails for an undecodable or empty buffer,
// a CMYK/YCCK image, and an image whose decoded pixels would exceed
// kMaxDecodedJpegBytes.
Result<RgbImage> decode_jpeg_rgb(std::string_view jpeg);

// Baseline JFIF JPEG at quality 80: no chroma subsampling, the standard's
// example quantisation tables scaled for that quality, standard Huffman
// tables. Fails on any encoder error (e.g. a side over 65,535 pixels).
Result<std::string> encode_jpeg_rgb(const RgbImage& img);

// Paints the mark of element `number` for the box (x, y, w, h) into img.
// Corner arithmetic saturates; pixels outside the image are skipped (never
// shifted in), and the loops only visit pixels inside the image.
void paint_mark(RgbImage& img, uint64_t number, double x, double y, double w, double h);

// The marks step of a scan: the captured JPEG re-encoded with a mark for
// every numbered record that is not the page, painted in list order. With
// the switch off, or when decoding or encoding fails, the capture itself.
std::string annotate_screenshot(std::string_view capture, bool marks_enabled,
                                const std::vector<ScanElement>& records);

}  // namespace qv
