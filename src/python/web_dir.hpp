// The web directory: the root of the host package's prompts and page assets.
// Resolved once per process (only a successful resolution is cached).
#pragma once
#include <string>

#include "core/result.hpp"

namespace qv::py {

// Needs the GIL (it may import the host module). KESTOVA_WEB_DIR exactly as
// given, else the directory of Kestova.web.quorvel's file, else of quorvel's.
Result<std::string> web_dir();
// web_dir() joined with "browser".
Result<std::string> browser_asset_dir();

}  // namespace qv::py
