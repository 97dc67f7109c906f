#include "tree/scan_result.hpp"

#include "core/fmt.hpp"

namespace qv {

std::string scan_stats_text(const ScanResult& r) {
  std::string out = format("{} interactive, {} ms settle, {} sessions, {} frames skipped, {} occluded, {} noise",
                           r.interactive, r.settle_ms, r.sessions, r.frames_skipped, r.occluded, r.noise);
  // Without its accessibility tree a session's elements lose every role,
  // name and state: say so rather than let the tree look complete.
  if (r.ax_unread) out += format(", {} accessibility trees unread", r.ax_unread);
  return out;
}

}  // namespace qv
