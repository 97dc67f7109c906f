// A watch over the texts of a page while a scan waits for it to settle: in
// the scan's own world, an observer on every document of the session's
// renderer and every open shadow root records the text each text node held
// before it changed, up to a fixed number of nodes and characters. Taken
// (and dropped) once the snapshot is read, so that the scan can tell what
// an item read while it waited (tree/rows.hpp: items_before).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "browser/cdp_session.hpp"
#include "tree/rows.hpp"

namespace qv {

// Text nodes and characters recorded at most; a page that changes more
// while the scan waits is taken as watched not at all.
inline constexpr int kMostWatchedTexts = 256;
inline constexpr int kMostWatchedChars = 20000;

struct TextWatch {
  std::optional<std::string> session;  // absent: the page session
  int64_t world = -1;                  // the world the watch runs in; -1: none
  int64_t document = -1;               // the document the world was made for (backend node id)
};

// Starts a watch in the main frame of `session`, sent without waiting for
// the page; a watch of none where it cannot be sent, or where no scan has
// read the document the session holds (take_text_watch makes its world). The watch looks for shadow
// roots and frames of the renderer only where the session's last scan met
// some (keep_watch_reach): on a page of many elements that look costs more
// than the rest of the watch.
TextWatch start_text_watch(CdpSession& s, const std::optional<std::string>& session);

// What a scan met in a session's snapshot: an open or closed shadow root,
// or a frame of the same renderer.
void keep_watch_reach(const std::string& session, bool deep);

// The sessions of the frames of other renderers a scan of the page
// `page_session` read last, the first `kMostWatchedFrames`, where a text
// watch starts at the next scan's wait. Kept per page session.
inline constexpr size_t kMostWatchedFrames = 8;
void keep_watched_frames(const std::string& page_session, std::vector<std::string> frames);
std::vector<std::string> watched_frames(const std::string& page_session);

// What the watch saw, the watch ended; nothing where it saw no change, saw
// more than it keeps, cannot be read, or ran in a world of another document
// than the one the scan read (`document`, the backend node id of its
// session's top document in frame `frame_id`). Called once the scan has
// read the session (also with no watch started): where the watch has no
// world for that document, one is made for the next scan's watch.
WatchedTexts take_text_watch(CdpSession& s, TextWatch& watch, int64_t document, const std::string& frame_id);

// Ends a watch no scan took, without waiting for the page.
void end_text_watch(CdpSession& s, TextWatch& watch);

}  // namespace qv
