#include "tree/scan_result.hpp"

#include "core/fmt.hpp"

namespace qv {

std::string scan_stats_text(const ScanResult& r) {
  return format("{} interactive, {} ms settle, {} sessions, {} frames skipped, {} occluded, {} noise",
                r.interactive, r.settle_ms, r.sessions, r.frames_skipped, r.occluded, r.noise);
}

}  // namespace qv
