// Numbering: the page record [1] in front, then numbers for interactive
// records and long, large-enough text records up to max_elements, and the
// numbered records' boxes.
#pragma once
#include <cstdint>
#include <vector>

#include "tree/scan_element.hpp"

namespace qv {

// The page record: number 1, tag "page", the whole viewport (width x height).
ScanElement page_record(double width, double height);

struct Numbering {
  uint64_t counter = 1;            // the highest number handed out
  std::vector<ElementBox> boxes;   // ascending by number, the page's [1] first
};

// Inserts the page record at the front, numbers records in list order and
// turns interactive records beyond the cap into text records (in place).
Numbering number_elements(std::vector<ScanElement>& records, double width, double height,
                          uint64_t max_elements);

}  // namespace qv
