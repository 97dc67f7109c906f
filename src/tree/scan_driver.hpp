// The scan driver: one scan of the bound tab as the rest of the system sees
// it (tab refresh, attach, domains, event queue, the scan, the stored
// outputs and the statistics line), and the crash retry around it.
#pragma once
#include <chrono>
#include <optional>
#include <string>

#include "browser/scanner_state.hpp"
#include "browser/tabs.hpp"
#include "core/result.hpp"
#include "tree/capture.hpp"

namespace qv {

// The browser-session operations a scan relies on. `default_scan_ops()`
// gives the module's own (bound tab, cursor, overlay, tab list, screenshot);
// tests may pass others.
struct ScanSessionOps {
  Status (*ensure_bound_tab)(ScannerState&) = nullptr;
  Status (*recreate_crashed_tab)(ScannerState&) = nullptr;
  void (*place_cursor)(ScannerState&) = nullptr;
  void (*bind_tab_session)(ScannerState&) = nullptr;
  std::string (*render_all_tabs)(ScannerState&) = nullptr;
  ScreenshotFn capture_screenshot = nullptr;
  // Whether the bound tab's page answers within the time a busy page may
  // take, and unsticking one that does not (see `free_stuck_tab`).
  bool (*tab_answers)(ScannerState&) = nullptr;
  Unstuck (*free_stuck_tab)(ScannerState&) = nullptr;
};
const ScanSessionOps& default_scan_ops();

// One scan with the state locked: returns the statistics line. A failure
// leaves the previous scan's outputs in place. A page that does not answer
// (see `tab_answers`) fails the scan before any of its slow commands.
Result<std::string> scan_page(ScannerState& st, const ScanSessionOps& ops);

// The first locked section of a scan from Python or the agent: scan_page,
// and once more on a re-created tab when the bound tab's renderer crashed,
// or after its endless script was stopped when the page stopped answering.
// A page that stays silent with nothing showing a loop (busy, not stuck), or
// one that left a command of the scan unanswered, is scanned as far as it
// could be read, and the model is told the page is still busy: no time-out
// of the scan's commands fails it. On success also the image for the host's
// frontend callback.
struct ScanOutcome {
  std::string stats;
  std::optional<std::string> frontend_image;
};
Result<ScanOutcome> scan_with_crash_retry(ScannerState& st, const ScanSessionOps& ops);

// The second locked section: overlay refresh and the scan's duration.
void finish_scan(ScannerState& st, const ScanSessionOps& ops, std::chrono::steady_clock::time_point start);

}  // namespace qv
