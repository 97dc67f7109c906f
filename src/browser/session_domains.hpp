// Which DevTools domains a session of the module keeps on between scans, and
// which a scan turns on for its own reads only. Decided here alone.
#pragma once
#include <span>
#include <string>
#include <string_view>

#include "browser/cdp_session.hpp"

namespace qv {

// The enable commands a page session keeps in force from its first scan on:
// lifecycle, document and request events. The browser's work for them comes
// with a navigation or a request; for a change of the page's content it is
// at most a look-up of nodes a command already asked for.
std::span<const char* const> kept_page_domains();
// The same for a frame's own session: no request events are read there.
std::span<const char* const> kept_frame_domains();
// What a scan turns on only while it runs. With the accessibility domain on,
// the browser keeps its whole accessibility tree up to date at every change
// of the page (a page of 20,000 controls then opens several times slower);
// a scan reads the tree as the browser builds it for that read.
std::span<const char* const> scan_only_domains();

// Turns the scan-only domains on for `session_id` (sent, not waited for: the
// session runs its commands in order, so they are in force for what the scan
// asks next) and remembers the session for give_back_scan_domains.
void take_scan_domains(CdpSession& s, const std::string& session_id);
// Turns them off again on every session take_scan_domains named; sent, not
// waited for. Called at the end of every scan, read or not.
void give_back_scan_domains(CdpSession& s);

// One read of the browser's accessibility tree outside a scan (an action's
// look at a node's name), with the scan-only domains on for it alone. The
// browser answers such a read with the domain off too, but then keeps the
// document's tree up to date at every change of the page until it goes.
CdpResult<Json> read_with_scan_domains(CdpSession& s, const std::string& session_id, std::string_view method,
                                       const Json& params, double timeout_s);

}  // namespace qv
