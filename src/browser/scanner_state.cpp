/*
 * Builds the ScannerState behind a new handle: asset and output paths, the element configuration
 * read through the given loader, and the single-tab flag. It also reads a file folded into one
 * line.
 */
#include "browser/scanner_state.hpp"

#include <unistd.h>

#include <climits>
#include <vector>

#include "core/paths.hpp"
#include "core/text.hpp"

namespace qv {

ScannerHandle new_scanner_state(const std::string& base_dir, uint16_t port,
                                const std::optional<std::string>& out_dir, bool single_tab,
                                ElementConfigLoader load_config) {
  auto handle = std::make_shared<Poisonable<ScannerState>>(port);
  // Construction is single-threaded; lock() only to reach the value.
  (void)handle->lock([&](ScannerState& s) {
    // The element config and logo are looked up beside base_dir, under its parent. The overlay
    // files are looked up inside base_dir itself.
    const std::string asset_root = path_parent(base_dir);
    s.element_config_path = path_join(asset_root, "tree/element.config.json");
    s.logo_path = path_join(asset_root, "logo/logo.html");
    if (out_dir) {
      s.out_dir = *out_dir;
    } else {
      // If getcwd fails, for example on a path longer than the buffer, the output directory falls
      // back to the relative "debug/scans".
      std::vector<char> buf(PATH_MAX + 1);
      if (::getcwd(buf.data(), buf.size())) {
        s.out_dir = path_join(buf.data(), "debug/scans");
      } else {
        s.out_dir = "debug/scans";
      }
    }
    s.overlay_css_path = path_join(base_dir, "glow/glow.css");
    s.overlay_js_path = path_join(base_dir, "glow/glow.js");
    // The loader is given the path after utf8_lossy.
    s.element_config = load_config(utf8_lossy(s.element_config_path));
    s.single_tab = single_tab;
  });
  return handle;
}

std::string read_one_line(const std::string& path) {
  std::string text;
  if (!read_file(path, text) || !is_valid_utf8(text)) return {};
  std::string out;
  // White-space runs are joined by single blanks, so "  a\n  b " gives "a b".
  for (std::string_view w : split_ws(text)) {
    if (!out.empty()) out.push_back(' ');
    out.append(w);
  }
  return out;
}

}  // namespace qv
