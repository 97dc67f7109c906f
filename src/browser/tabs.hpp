// The bound tab (the one the agent works in) and the numbered tab list the
// model sees. Every operation runs with the ScannerState lock held.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "browser/scanner_state.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace qv {

// Keeps the binding valid: recovers a crashed tab, adopts a blank tab or
// opens one when the bound tab is gone, paints the logo into a bound tab that
// holds no page (blank, with no navigation under way) and (re)installs the
// overlay.
Status ensure_bound_tab(ScannerState& st);
// Binds a new about:blank tab in place of the crashed bound one, which is
// closed only after the new tab was asked for.
Status recreate_crashed_tab(ScannerState& st);
// Reads what the browser reported and, when the bound tab's renderer died,
// re-creates the tab; true when it did.
Result<bool> recreate_if_crashed(ScannerState& st);
// What became of a bound tab whose page did not answer.
enum class Unstuck {
  freed,  // it answers again: its script was stopped, or its tab was replaced
  busy,   // left as it is: nothing showed a loop that a stop cannot end
  failed  // its tab was to be replaced, but no new tab could be opened
};
// A bound tab whose page no longer answers (a script that never ends, an
// endless run of dialogs, or a renderer busy laying out a large page): its
// running script is stopped; a page that then answers stays (the model is
// told its script was stopped). Only a page shown to loop in a way a stop
// cannot end (its loop comes back as soon as scripts run again, or dialogs
// keep opening while it is being stopped) has its tab closed and replaced by
// a new about:blank one, numbered after the others, and the model is told.
// A renderer that stays silent with no dialog opening is busy, not stuck:
// its tab and what was typed on it stay.
// `freed` too when the page answers at once.
Unstuck revive_unresponsive_tab(ScannerState& st);
// The two halves of that: whether the bound tab's page answers a trivial
// script within the time a busy page may take (true too when it cannot be
// asked), and freeing a page known not to answer.
bool tab_answers(ScannerState& st);
Unstuck free_stuck_tab(ScannerState& st);
// Binds another open tab ("that tab is no longer open" when it is gone).
Status switch_to_tab(ScannerState& st, const std::string& target_id);
// Tab [n] of the last list shown, as a target id.
Result<std::string> resolve_tab_number(ScannerState& st, int64_t n);

// The tabs the model may see (only the bound one in single-tab mode).
std::vector<Json> visible_tabs(ScannerState& st);
// "[n] url (current) - title"
std::string tab_line(uint64_t n, const Json& entry, bool current);
std::vector<Json> pick_items_by_id(const std::vector<std::string>& ids, const std::vector<Json>& entries);
// The all-tabs text; keeps numbers stable across listings.
std::string render_all_tabs(ScannerState& st);

}  // namespace qv
