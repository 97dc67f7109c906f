// The press a pointer action and input share: the numbered element resolved,
// the point readied where the browser's hit test finds it, and one click there.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "controller/action_context.hpp"
#include "controller/press/page_nodes.hpp"
#include "controller/press/point.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace qv {

// The id resolved and refused when it is the page itself.
Result<int64_t> element_for(const Json& mapping, const Json& id, std::string_view type);

// The last scan's nodes, read under the state's lock (none when it is
// poisoned: the event phase then fails on it).
std::map<int64_t, ScannedNode> scanned_nodes_of(ActionContext& ctx);

// What the module read of the items of the last scan's nodes (the others'
// are let go), read under the state's lock; and kept again after an action,
// whatever became of it (none when the state is poisoned).
ItemNotes item_notes_of(ActionContext& ctx);
void keep_item_notes(ActionContext& ctx, ItemNotes& notes);
// The module acted on the page otherwise than by a press (item_check.hpp
// keep_told_only): a change of any item since may be its doing.
void acted_on_page(ActionContext& ctx);

PressPoint centre_of(const Rect& rect);

// The press point for `target` once it is readied, with the pointer moved
// there and the point checked again at that moment (a page may show a
// cover as the pointer comes). Without the scan's node, the point as the
// scan saw it, when the element there is the one its scan line names.
// The reads of `along` are asked right before the press point is given
// (with the last check's reads when they can be): nothing reaches the page
// between them and the press.
Result<PressPoint> ready_press(NodeScope& scope, const std::string& sid, const std::optional<PageNode>& target,
                               PressPoint p, std::string_view who, const ScanNames& names,
                               RideAlong* along = nullptr);

// One click at a point `ready_press` gave: the pointer is already there.
Status press_readied(CdpSession& s, const std::string& sid, const PressPoint& p);

}  // namespace qv
