// The element-tree text the model reads: one line per record, indented by
// its depth among the records; numbered elements in an XML-like form,
// landmarks as tags, plain text as it is.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tree/scan_element.hpp"

namespace qv {

// A line the writer wrote for a numbered record, as written (indented),
// with the role its role attribute gives ("" when it has none) and the
// element's name (its text, trimmed; "the whole page" for the page).
struct NumberedLine {
  uint64_t number = 0;
  std::string line;
  std::string role;
  std::string name;
};

struct ElementTree {
  std::string text;                    // "<element>" ... "</element>", no final newline
  std::vector<NumberedLine> numbered;  // in line order
};

// Writes the tree of the final record list (page record first). The records
// are not changed.
ElementTree write_element_tree(const std::vector<ScanElement>& records);

// Depth of every record: parent links (by frame, document, parent_node)
// up to the top of its chain, a chain being cut after 200 records.
std::vector<uint32_t> record_depths(const std::vector<ScanElement>& records);

}  // namespace qv
