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
};

// Starts a watch in the main frame of `session`, sent without waiting for
// the page; a watch of none where it cannot be sent. The first watch of a
// document the session's frames show makes its world first, waiting for
// the page a short while, and looks everywhere it can; later ones look for
// shadow roots and frames of the renderer only where the session's last
// scan met some or read few nodes (keep_watch_reach): on a page of many
// elements that look costs more than the rest of the watch. The closed shadow roots that scan
// met are handed to the watch through the browser.
TextWatch start_text_watch(CdpSession& s, const std::optional<std::string>& session);

// What a scan met in a session's snapshot: open or closed shadow roots, or
// frames of the same renderer (`deep`), the hosts of closed shadow roots by
// backend node id (the first `kMostWatchedRoots`), and how many nodes it
// read.
inline constexpr size_t kMostWatchedRoots = 64;
void keep_watch_reach(CdpSession& s, const std::string& session, bool deep, std::vector<int64_t> closed,
                      size_t nodes);

// The sessions of the frames of other renderers a scan of the page
// `page_session` read last, the first `kMostWatchedFrames`, where a text
// watch starts at the next scan's wait. Kept per page session.
inline constexpr size_t kMostWatchedFrames = 8;
void keep_watched_frames(const std::string& page_session, std::vector<std::string> frames);
std::vector<std::string> watched_frames(const std::string& page_session);

// What the watch saw, the watch ended; nothing where it saw no change, saw
// more than it keeps, cannot be read, or watched another document than the
// one the scan read (`document`, the backend node id of its session's top
// document).
WatchedTexts take_text_watch(CdpSession& s, TextWatch& watch, int64_t document);

// Ends a watch no scan took, without waiting for the page.
void end_text_watch(CdpSession& s, TextWatch& watch);

}  // namespace qv
