// Occlusion: a large element painted above another element's centre hides
// it from a click (what its scroll boxes hide wholly covers nothing).
// Covered interactive records become text (or go when they have no text);
// every covered record is counted. Also the lookup of parent records shared
// by the scan's later steps.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/json.hpp"
#include "tree/scan_element.hpp"

namespace qv {

inline constexpr size_t kNoRecord = static_cast<size_t>(-1);

// For each record, the index of its parent record: the record at
// (frame, document, parent_node), a later record with the same
// (frame, document, node) replacing an earlier one; kNoRecord when none.
std::vector<size_t> parent_record_indices(const std::vector<ScanElement>& records);

struct OcclusionSettings {
  bool enabled = true;
  double min_occluder_viewport_fraction = 0.12;
};

// Reads the "occlusion" section of an effective element configuration;
// values of the wrong JSON type give the defaults.
OcclusionSettings occlusion_settings(const Json& config);

// The occlusion step over the collected records, for a viewport of
// width x height: rewrites kinds, takes removed records out (always, also
// with occlusion off) and returns the number of covered records.
uint64_t apply_occlusion(std::vector<ScanElement>& records, double width, double height,
                         const Json& config);

}  // namespace qv
