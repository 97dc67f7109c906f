/*
 * Puts a page record in front of the records, then numbers interactive records and long, large
 * text records under the cap, and gathers the numbered boxes. A first pass decides in list order
 * which records fit under the cap. Where interactive ones were left out, a second pass gives their
 * numbers first to those in view and then to those the scroll boxes hide. A last pass writes the
 * numbers and turns unnumbered interactive records into text.
 */
#include "tree/numbering.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace qv {

namespace {

constexpr uint64_t kMinTextChars = 12;
constexpr double kMinTextWidth = 40.0;
constexpr double kMinTextHeight = 12.0;
constexpr double kMinTextArea = 800.0;

// Every bound must hold: 80 by 12 with twelve characters passes, while 40 by 12 fails because its
// area, 480, is under 800.
bool text_is_numbered(const ScanElement& r) {
  return !r.no_number && !r.text.empty() && r.w >= kMinTextWidth && r.h >= kMinTextHeight &&
         r.w * r.h >= kMinTextArea && char_count(r.text) >= kMinTextChars;
}

}  // namespace

ScanElement page_record(double width, double height) {
  ScanElement p;
  p.number = 1;
  p.tag = "page";
  p.parent_node = -1;
  p.node = UINT64_MAX;
  p.w = width;
  p.h = height;
  p.paint_order = -1;
  p.kind = ElementKind::Page;
  return p;
}

Numbering number_elements(std::vector<ScanElement>& records, double width, double height,
                          uint64_t max_elements) {
  // The page keeps number 1, so the cap leaves max_elements - 1 numbers for the rest: with a cap
  // of 3, two records get one.
  records.insert(records.begin(), page_record(width, height));
  Numbering out;
  // How many of each kind the cap leaves a number, in list order.
  uint64_t counter = 1, interactive = 0, taken = 0;
  std::vector<uint8_t> numbered(records.size(), 0);
  for (size_t i = 0; i < records.size(); ++i) {
    const ScanElement& r = records[i];
    if (r.kind == ElementKind::Interactive) {
      ++interactive;
      if (counter < max_elements) ++counter, ++taken, numbered[i] = 1;
    } else if (r.kind == ElementKind::Text && counter < max_elements && text_is_numbered(r)) {
      ++counter, numbered[i] = 1;
    }
  }
  // Where the cap leaves interactive records out, those in view take the
  // numbers first, then those the scroll boxes hide, each in list order.
  if (taken < interactive) {
    uint64_t left = taken;
    for (int pass = 0; pass < 2; ++pass)
      for (size_t i = 0; i < records.size(); ++i) {
        ScanElement& r = records[i];
        if (r.kind != ElementKind::Interactive || r.scrolled_out != (pass == 1)) continue;
        // Only interactive flags are redrawn here, and exactly as many as the first pass gave
        // them, so text numbers stay and the total stays under the cap.
        numbered[i] = left > 0;
        if (left > 0) --left;
      }
  }
  out.counter = 1;
  for (size_t i = 0; i < records.size(); ++i) {
    ScanElement& r = records[i];
    if (r.kind == ElementKind::Interactive && !numbered[i]) {
      r.kind = ElementKind::Text;
    } else if ((r.kind == ElementKind::Interactive || r.kind == ElementKind::Text) && numbered[i]) {
      r.number = ++out.counter;
    }
  }
  // The page record enters the boxes through its preset number 1.
  for (const auto& r : records)
    if (r.number) out.boxes.push_back({*r.number, r.x, r.y, r.w, r.h});
  std::stable_sort(out.boxes.begin(), out.boxes.end(),
                   [](const ElementBox& a, const ElementBox& b) { return a.number < b.number; });
  return out;
}

}  // namespace qv
