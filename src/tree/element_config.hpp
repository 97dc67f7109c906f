// The element configuration: which roles and tags make elements, which
// interactive signals count, caps and minimum sizes, occlusion and noise
// switches, per-host overrides. A built-in default merged with an overlay
// file (tree/element.config.json under the web directory).
#pragma once
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "tree/scan_element.hpp"

namespace qv {

// The built-in default as JSON text (valid by construction).
std::string_view builtin_element_config_text();

// Reads the overlay at `path` (if any) and merges it over the built-in
// default. Never fails. Writes "  config overlay: <path>" to standard error
// when an overlay was applied and "  ! <path> ignored: <error>" when the file
// is not valid JSON; a missing, unreadable or non-UTF-8 file is silent.
Json load_element_config(const std::string& path);

// Merges the object `source` into the object `target` in place: object
// members merge recursively, anything else replaces (deep copy); existing
// members keep their place, new ones are appended. Non-objects: no change.
void merge_json(Json& target, const Json& source);

// The text members of the array member `name` of `config` (empty set when
// `config` is not an object or the member is not an array).
TextSet string_set(const Json& config, std::string_view name);

}  // namespace qv
