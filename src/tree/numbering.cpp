#include "tree/numbering.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace qv {

namespace {

constexpr uint64_t kMinTextChars = 12;
constexpr double kMinTextWidth = 40.0;
constexpr double kMinTextHeight = 12.0;
constexpr double kMinTextArea = 800.0;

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
  records.insert(records.begin(), page_record(width, height));
  Numbering out;
  uint64_t& counter = out.counter;
  for (auto& r : records) {
    switch (r.kind) {
      case ElementKind::Interactive:
        if (counter < max_elements) {
          r.number = ++counter;
        } else {
          r.kind = ElementKind::Text;
        }
        break;
      case ElementKind::Text:
        if (counter < max_elements && text_is_numbered(r)) r.number = ++counter;
        break;
      default:
        break;
    }
  }
  for (const auto& r : records)
    if (r.number) out.boxes.push_back({*r.number, r.x, r.y, r.w, r.h});
  std::stable_sort(out.boxes.begin(), out.boxes.end(),
                   [](const ElementBox& a, const ElementBox& b) { return a.number < b.number; });
  return out;
}

}  // namespace qv
