// What stands at a press point, told against the scan: whether an element
// found there (the scan's node being gone) is the element a scan line
// names, drawn anew, and not another row's element of the same name. The
// row an element sits in is read as the scan read it (tree/rows).
#pragma once
#include <string>

#include "controller/press/point.hpp"
#include "core/result.hpp"

namespace qv {

// Whether an element found is the one a scan line names; where it has the
// line's name but its item reads otherwise than the model was told, what
// that item reads now, white space collapsed.
struct NamedAt {
  bool named = false;
  std::string row_now;
};

// Whether the node `el` (or one of the few elements it sits in) is the
// element the scan line of `names.number` names, and stands in for the
// scan's node: not when it is another element, also one of the same name
// in another row.
Result<NamedAt> is_named_element(NodeScope& scope, const PageNode& el, const ScanNames& names);

// A page function asked of an element in the same call as the first reading
// of whether it is still as scanned (`node_as_scanned_with`), right after it:
// `fn` runs on the element with `arg` as its one argument; `answer` is what
// it answered (null when it threw), set once that call was made.
struct AskedWith {
  std::string_view fn;
  Json arg;
  std::optional<Json> answer;
};

// The refusal for the element pressed (`names.number`, named `who`) where
// its item read otherwise than the model was told (`names.items`): the
// parts that differ, quoted with the words around them; that a press of the
// same number now presses the item as it reads now; and the number of the
// scan's element of the same name around which what it read before now
// stands whole, if any. What it reads now is noted as what the model was
// told. "" when no item read otherwise.
std::string otherwise_refusal(NodeScope& scope, const ScanNames& names, std::string_view who);

// After a press of the element `names.number` (`target`: the scan's node
// of it, when that was pressed): a change its own press makes is known, so
// what its item reads once the page answered the press is watched for
// (after_press.js), and the next press of it compares with that, unless
// another item of its list read that before the press (item_check.hpp).
void after_press(NodeScope& scope, const std::optional<PageNode>& target, const ScanNames& names);

// after_press after a click, in the one call that asks whether the element
// clicked is an option of a list box and chosen (after_click.js): that
// answer (null for anything else, or when the call failed).
Json after_click(NodeScope& scope, const std::optional<PageNode>& target, const ScanNames& names);

// node_as_scanned (point.hpp), with `with` (when given) asked of the
// scan's node in the first call of its check, when the check is made. The
// scan's own node still reads as the scan saw it when its name and the row
// it stands for do (item_check.hpp). A node a page reused for another item
// (a virtual list as it scrolls) reads otherwise; it is then told as an
// element drawn anew is, and refused where none reads as told.
// An editor is told by its label alone: its row and its text read what is
// typed into it.
std::optional<PageNode> node_as_scanned_with(NodeScope& scope, const std::optional<PageNode>& target,
                                             const ScanNames& names, AskedWith* with);

}  // namespace qv
