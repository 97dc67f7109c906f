// The capture loop of a scan: per DevTools session, its DOM snapshot and the
// accessibility trees of its frames turned into ScanElement records; the
// screenshot is taken right after the page's own snapshot.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "browser/cdp_session.hpp"
#include "browser/page_scripts.hpp"
#include "core/result.hpp"
#include "tree/cross_frames.hpp"
#include "tree/scan_config.hpp"
#include "tree/text_watch.hpp"
#include "tree/scan_element.hpp"

namespace qv {

// The screenshot of the page session, or the capture's error.
using ScreenshotFn = Result<CapturedJpeg> (*)(CdpSession& s, const std::string& page_session);

// After one of its commands went unanswered for its whole time-out: whether
// the page answers a trivial script within a moment. One that does was busy
// with that command (a huge snapshot or accessibility tree) and is slow, not
// stuck: the scan goes on without what timed out. The renderer answers in
// order, so the answer comes once the slow command is done.
inline constexpr double kSlowPageAnswerSeconds = 1.0;
bool page_answers_after_time_out(CdpSession& s, const std::string& page_session);

// The snapshot's computed-style columns, in the order the collection reads them.
Json snapshot_params();

struct CaptureOutput {
  std::vector<ScanElement> records;  // every session's records, in list order
  NodeBoxes node_boxes;
  std::optional<CapturedJpeg> screenshot;  // absent only when no turn reached it
  uint64_t frames_skipped = 0;
  uint64_t ax_unread = 0;  // accessibility trees (of sessions, of frames) that could not be read
  uint64_t snapshots_unread = 0;  // snapshots not JSON, or the slow page's timed out (also in frames_skipped)
};

// Walks `frames` (the page session first). Fails when the screenshot fails,
// or with the call's error, `page_silent` set, when the page left its
// snapshot or its screenshot unanswered and then did not answer a brief
// question either (every later command would wait as long). A page silent
// after its accessibility tree was asked for sets `page_silent` and keeps
// what was read: its elements without the tree, and no frame after it. A
// session that cannot be read otherwise is dropped (and counted). A text
// watch of `watches` started on a session is taken once its snapshot is
// read, and tells what each item of it read while the scan waited.
Result<CaptureOutput> capture_sessions(CdpSession& s, const std::string& page_session,
                                       const std::vector<FrameSession>& frames, const ScanSettings& settings,
                                       const LayoutMetrics& metrics, ScreenshotFn screenshot, bool& page_silent,
                                       std::vector<TextWatch>* watches = nullptr);

}  // namespace qv
