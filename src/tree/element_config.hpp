// The element configuration: the built-in default merged with the overlay file.
// (Placeholder: the configuration itself is built in its own change.)
#pragma once
#include <string>

#include "core/json.hpp"

namespace qv {

// Reads the overlay at `path` (if any) and merges it over the built-in
// default. Never fails; problems are reported on standard error.
Json load_element_config(const std::string& path);

}  // namespace qv
