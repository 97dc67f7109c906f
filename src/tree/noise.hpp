// Noise rules: drop interactive records that only repeat or blur what the
// model already sees (unnamed generic clickables, clickables nested in a
// clickable that add no new target), then point every remaining record's
// parent_node at its nearest remaining parent record.
#pragma once
#include <cstdint>
#include <vector>

#include "core/json.hpp"
#include "tree/scan_element.hpp"

namespace qv {

struct NoiseSettings {
  bool enabled = true;
  bool drop_nested_unnamed = true;
  bool drop_nested_same_name = true;
  bool drop_unnamed_generic = true;
};

// Reads the "noise" section of an effective element configuration; only
// JSON booleans count, anything else gives the default (true).
NoiseSettings noise_settings(const Json& config);

// The noise step, run right after occlusion: removes the dropped records,
// rewrites parent_node of the others and returns the number dropped.
uint64_t apply_noise_rules(std::vector<ScanElement>& records, const Json& config);

}  // namespace qv
