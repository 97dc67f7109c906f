// The page's side of the input action: the field the named element stands
// for and what it takes (text, an option, a checked state), the refusals of
// a field that takes nothing, the element that took the focus, the checks
// right before the text goes in, the text read back, the option chosen as
// a user chooses it, and the date and time fields that ignore typed text.
// Every page function runs in the field's own frame.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "controller/page_nodes.hpp"
#include "core/result.hpp"

namespace qv {

enum class FieldKind { Text, Select, Checkbox, Radio };

struct InputField {
  PageNode node;
  FieldKind kind = FieldKind::Text;
  bool checked = false;  // a checkbox's or radio button's state when found
  // The element a press for the field is readied for: the named element
  // while it is in its document, else the field.
  std::optional<PageNode> pressed;
  // A widget that is no field itself but holds an editable element it
  // takes text through (a code editor's hidden text area): what takes the
  // focus when it is pressed decides.
  bool through = false;
};

// The element typed text goes to, found after the focus press.
struct TextTaker {
  PageNode node;
  // The field's own text before the typing, when the text goes in through
  // an element inside it.
  std::optional<std::string> field_text;
};

// The field `input` works on: the named element when it takes input (an
// option stands for its select, a part of an editable area for the area),
// the control of a named label, a field of the named element at its click
// point `p`, or the named element as a widget holding an editable element;
// without the scan's node, the field at `p` when the element there is the
// one the scan line of `names` names (else the error saying the page
// changed since the scan). An element that takes no input, or a disabled or
// read-only field, gives the refusal "{who} does not take input - …". `who`
// names the element ("[n] (label)").
Result<InputField> find_input_field(NodeScope& scope, const std::string& page_session,
                                    const std::optional<PageNode>& named, PressPoint p, std::string_view who,
                                    const ScanNames* names = nullptr);

// The state a checkbox text names (true, yes, on, 1, checked / false, no,
// off, 0, unchecked; trimmed, any case); nullopt for any other text.
std::optional<bool> box_state_named(std::string_view text);
// The state a box of `kind` is to end in, or the refusal: a text naming no
// state, or a false text for a radio button.
Result<bool> wanted_box_state(FieldKind kind, std::string_view text, std::string_view who);
// After the press and the page's own handlers: the box holds `want`, or
// the error saying it did not stay so. A box the page brings there a
// little later (a switch that flips once its save request returns) is
// waited for.
Status box_stayed(NodeScope& scope, const InputField& field, bool want, std::string_view who);

// Before the focus press: the element focused in the field's document.
std::optional<PageNode> focused_before(NodeScope& scope, const InputField& field);

// After the focus press at `p`: the element that took the focus through
// it, when that is the field, an editable element inside it, or one the
// page moved the focus to in answer to the press and put in the field's
// place; else "{who} did not take the focus, so nothing was typed into it"
// (also when the focus only stayed where it was before the press), or the
// refusal of a field that turned disabled or read-only.
Result<TextTaker> focus_taker(NodeScope& scope, const std::string& page_session, const InputField& field,
                              const std::optional<PageNode>& before, PressPoint p, std::string_view who);

// Right before the text goes in: the taker still has the focus and takes
// input, and its whole content is selected (through the field itself when
// the page cancelled the select-all key).
Status ready_to_insert(NodeScope& scope, const TextTaker& taker, std::string_view who);

// After the text went in and before any Enter: the taker holds the text,
// allowing the page's own formatting, or the error says what it holds. A
// date or time field that did not take the text is set in its own format,
// or the action fails saying so. Anything the check cannot tell keeps the
// typing as it is.
Status holds_text(NodeScope& scope, const InputField& field, const TextTaker& taker, const std::string& text,
                  std::string_view who);

// A select's option whose shown text or value matches `text` (exact, then
// trimmed and case-insensitive), chosen with the input and change events;
// the error names what went wrong (no such option, a disabled one, a page
// that put the choice back).
Status choose_option(NodeScope& scope, const InputField& field, const std::string& text, std::string_view who);

}  // namespace qv
