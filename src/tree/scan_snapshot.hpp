// One scan of a page session, from the settle wait to the ScanResult:
// settle, frame tree and configuration, layout metrics, cross-process
// frames, per-session capture, occlusion, noise, numbering, marks, tree text.
#pragma once
#include <string>

#include "browser/cdp_session.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "tree/capture.hpp"
#include "tree/scan_result.hpp"

namespace qv {
// Notices about what the last scan could not read: each holds until the next
// scan.
inline constexpr std::string_view kAxUnreadNotice =
    "the page's accessibility tree could not be read, so the last scan shows its elements without roles, names or "
    "states";
inline constexpr std::string_view kPartUnreadNotice =
    "part of the page could not be read, so the last scan leaves out its elements";
}  // namespace qv

namespace qv {

struct ScanRequest {
  std::string page_session;   // the bound tab's DevTools session
  Json element_config;        // this scan's copy of the element configuration
  CdpSession* session = nullptr;  // lent for the scan
  // Set when the page left one of the scan's commands unanswered for its
  // whole time-out: the scan then ends at once (every later command would
  // wait as long).
  bool* page_silent = nullptr;
};

// Fails only when the layout metrics or the screenshot cannot be read, or
// when the page stops answering during the scan; the error is that call's
// own text and nothing of the partial scan is kept.
Result<ScanResult> scan_snapshot(const ScanRequest& req, bool marks_enabled, ScreenshotFn screenshot);

}  // namespace qv
