// After a scan: empty landmark lines pruned from the tree text, and the
// element mapping (element number text -> {"index", "tag", "role", "name",
// "line", "rect", "point"}) built from the numbered lines the tree writer
// wrote, with boxes in CSS pixels.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "tree/scan_element.hpp"
#include "tree/tree_text.hpp"

namespace qv {

// Drops landmark lines written as a bare opening tag unless a numbered line
// sits inside them (deeper, before the next line at their level).
std::string prune_empty_landmarks(std::string_view tree_text);

// Splits at "\n" (a "\r" before it goes with it; no extra empty line after
// a final "\n").
std::vector<std::string_view> split_tree_lines(std::string_view text);

// One numbered tree line read with the line, name and role patterns:
// ^\s*\[(\d+)\]\s*<([a-zA-Z0-9_-]+)(.*)$, >([^<]*)</ and role="([^"]*)".
// Gives the key (the number text) and the entry, or nullopt when the line
// does not match.
std::optional<std::pair<std::string, Json>> parse_tree_line(std::string_view line);

// The mapping of the given lines in order, each entry's "role" and "name"
// those the line carries beside its text; a repeated key replaces the
// earlier entry in its position.
Json build_element_mapping(const std::vector<NumberedLine>& lines);

// Sets "rect" [x, y, w, h] and "point" (its centre) of every entry that has
// a box, in CSS pixels (screenshot pixels / dpr; dpr 0 counts as 1).
// Non-finite values are null.
void apply_element_boxes(Json& mapping, const std::vector<ElementBox>& boxes, double dpr);

}  // namespace qv
