// What one scan yields: the element-tree text, the url, the numbered boxes,
// the marked and plain screenshots, counts and timings.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "tree/scan_element.hpp"
#include "tree/tree_text.hpp"

namespace qv {

struct ScanResult {
  std::string element_tree_text;  // "<element>" ... "</element>"
  std::string url;
  std::vector<ElementBox> boxes;  // ascending by number, [1] first
  std::string annotated_jpeg;     // with numbered marks (or a copy of the capture)
  std::string screenshot_jpeg;    // as captured
  std::string screenshot_base64;  // the browser's text of screenshot_jpeg (its standard encoding)
  uint64_t interactive = 1;       // highest element number handed out
  uint64_t sessions = 1;
  uint64_t frames_skipped = 0;
  uint64_t occluded = 0;
  uint64_t noise = 0;
  uint64_t settle_ms = 0;
  uint64_t ax_unread = 0;  // accessibility trees (of sessions, of frames) that could not be read
  double dpr = 1.0;
  // The tree writer's numbered lines, from which the element mapping is built.
  std::vector<NumberedLine> numbered_lines;
  // Each numbered element's session (empty: the page's) and backend node id.
  std::map<int64_t, std::pair<std::string, int64_t>> nodes;
  // What the row of each numbered element read (tree/rows.hpp); none: "".
  std::map<int64_t, std::string> rows;
  // What the row of each numbered element read while the scan waited, where
  // it read otherwise (tree/rows.hpp: ItemBefore): when the wait began, and
  // after each text's first change.
  std::map<int64_t, std::pair<std::string, std::string>> rows_before;
  // What the boxes beside each of those items read (tree/rows.hpp: ItemBefore).
  std::map<int64_t, std::vector<std::string>> rows_beside;
  // How many boxes above each numbered element its item is (tree/rows.hpp).
  std::map<int64_t, int> item_levels;
  // What each numbered element read itself, as its row is read.
  std::map<int64_t, std::string> texts;
  // The numbered elements that are a code editor's root or lie in one.
  std::set<int64_t> code_editors;
};

// "{interactive} interactive, {settle} ms settle, {sessions} sessions,
// {skipped} frames skipped, {occluded} occluded, {noise} noise", followed by
// ", {n} accessibility trees unread" when a session's tree could not be read.
std::string scan_stats_text(const ScanResult& r);

}  // namespace qv
