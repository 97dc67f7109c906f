// Cross-process frames: iframes whose documents live in another renderer
// are reached through DevTools sessions of their own, found by auto-attach
// and through the target list, then placed on the screenshot by their
// owner element in the parent document.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "browser/cdp_session.hpp"
#include "tree/scan_element.hpp"

namespace qv {

// One DevTools session a scan reads. Record 0 (every field absent) is the
// page session itself; its position in the scan's list is the frame key.
struct FrameSession {
  std::optional<std::string> session_id;
  std::optional<std::string> parent_session_id;  // the session holding its element; absent: the page's
  std::optional<std::string> target_id;
};

// Auto-attach passes (at most `kMaxAttachPasses`, one 500 ms listening spell
// each, left out when the tab holds no cross-process frame) and then the
// target list, whose frames are attached once per connection
// (attach_target) and reused by later scans. Only the page's own frames are
// taken: children of this scan's sessions, and targets whose parent chain
// leads to the page's target; a frame held by another frame of the list
// names that frame's session as its parent and comes after it. The page's
// own record comes first. A frame of the page's that cannot be attached is
// left out and counted in `unattached` when given.
inline constexpr int kMaxAttachPasses = 6;
std::vector<FrameSession> find_frame_sessions(CdpSession& s, const std::string& page_session,
                                              uint64_t* unattached = nullptr);

// The "iframe" targets of a "Target.getTargets" result that belong to the
// page `page_target`: held by it or by one of its frames ("parentId", else
// "parentFrameId"). A frame naming no parent, or every frame when the page's
// target is unknown, is taken as the page's.
std::unordered_set<std::string> frames_of_page(const Json& targets, const std::optional<std::string>& page_target);

// Where a frame sits on the screenshot (screenshot pixels).
struct FrameBox {
  double x = 0.0;
  double y = 0.0;
  double w = 0.0;
  double h = 0.0;
  int64_t owner = -1;  // the owner element's backend node id in the parent session
};

// Whether the renderer of each record from `from` on answers (records
// before it, the page's own and those without a session count as
// answering). A renderer stuck in a script would hold every command of its
// frames' turns for the whole time-out, so the frames are asked first, all
// at once: the wait is one for all of them, up to 10 s while a frame not
// known to be silent is left unanswered, 1 s for frames known to be.
std::vector<bool> ask_frames(CdpSession& s, const std::vector<FrameSession>& frames, size_t from);

// A frame that left a command of its turn unanswered: later questions to
// it (this scan's and the next ones') are brief.
void note_silent_frame(CdpSession& s, const FrameSession& f);

// For a frame that answered `ask_frames`: enables the frame session's
// domains, then finds its owner element in the parent session and takes its
// content quad (CSS px of the parent session's viewport, scaled by dpr and
// moved by `holder`, where that viewport lies on the screenshot: the page's
// at (0, 0)). `node_boxes`: the boxes the parent session's snapshot drew;
// when it drew the owner, the content quad is placed inside that box
// instead (`frame_box_in_border_box`), and without a box model that box is
// taken as it is. nullopt: skip the frame.
std::optional<FrameBox> place_frame(CdpSession& s, const std::string& page_session, const FrameSession& f,
                                    double dpr, const NodeBoxes& node_boxes, const FrameBox& holder);

// The part of the frame inside the viewport grown by `margin`; nullopt when
// nothing of it is there. A NaN edge counts as the viewport's edge.
std::optional<ScanRect> frame_visible_clip(const FrameBox& b, double width, double height, double margin);

// The frame box of an element whose border box the scan drew at `drawn`
// (screenshot pixels), its content box placed inside it as a
// DOM.getBoxModel reply shows it, scaled to the drawn size; nullopt when
// either is missing, empty or malformed.
std::optional<FrameBox> frame_box_in_border_box(const Json& reply, const ScanRect& drawn);

// The frame box of a DOM.getBoxModel reply's content quad, or nullopt when
// the quad is missing or malformed.
std::optional<FrameBox> frame_box_from_box_model(const Json& reply, double dpr);

}  // namespace qv
