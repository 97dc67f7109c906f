#include "controller/input/fields.hpp"

#include "controller/input/parts.hpp"
#include "controller/input/types.hpp"
#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {
namespace {

// How much of a text an answer quotes.
constexpr size_t kQuotedChars = 200;

// The field the element `this` names: itself when it takes input (an
// option names its select, an editable area its editing host), the control
// of a label; with `inside` given, `this` is an element found at the click
// point and counts only when it lies inside `inside`. null: no field.
constexpr std::string_view kFieldOfFunction = R"JS(function (inside) {
  'use strict';
  const up = (n) => { const p = n.parentNode; return p && p.nodeType === 11 ? (p.host || null) : p; };
  let el = this.nodeType === 1 ? this : up(this);
  if (!el || el.nodeType !== 1) return null;
  if (el.localName === 'option' || el.localName === 'optgroup') el = el.closest('select') || el;
  if (el.localName === 'label' && el.control) el = el.control;
  if (el.isContentEditable) {
    for (let p = up(el); p && p.nodeType === 1 && p.isContentEditable; p = up(p)) el = p;
  } else if (!['input', 'textarea', 'select'].includes(el.localName) &&
             !['textbox', 'searchbox', 'combobox', 'spinbutton', 'checkbox', 'radio', 'switch']
                 .includes(String(el.getAttribute('role') || '').trim().toLowerCase())) {
    return null;
  }
  if (inside) {
    for (let n = el, i = 0; n && i < 4096; n = up(n), i++) if (n === inside) return el;
    return null;
  }
  return el;
})JS";

}  // namespace

// What the field `this` takes: {"kind": "text" | "select" | "checkbox" |
// "radio" | "none", "checked", "refused": "disabled" | "read-only" | ""}.
const std::string& field_kind_function() {
  static const std::string fn = std::string(R"JS(function () {
  'use strict';
  const el = this, tag = el.localName, role = String(el.getAttribute('role') || '').trim().toLowerCase();
  const off = el.matches(':disabled') || (tag !== 'input' && tag !== 'textarea' && tag !== 'select' &&
                                           el.getAttribute('aria-disabled') === 'true');
  const refused = off ? 'disabled' : '';
  const texts = )JS") + text_input_types_json(TextInputTypes::All) + R"JS(;
  if (tag === 'select') return {kind: 'select', refused};
  if (tag === 'textarea') return {kind: 'text', refused: refused || (el.readOnly ? 'read-only' : '')};
  if (tag === 'input') {
    const type = String(el.type || 'text').toLowerCase();
    if (type === 'checkbox' || type === 'radio') return {kind: type, checked: el.checked, refused};
    if (texts.includes(type)) return {kind: 'text', refused: refused || (el.readOnly ? 'read-only' : '')};
    return {kind: 'none'};
  }
  if (el.isContentEditable) return {kind: 'text', refused: ''};
  if (role === 'checkbox' || role === 'switch' || role === 'radio')
    return {kind: role === 'radio' ? 'radio' : 'checkbox', checked: el.getAttribute('aria-checked') === 'true', refused};
  return {kind: 'text', refused: refused || (el.getAttribute('aria-readonly') === 'true' ? 'read-only' : '')};
})JS";
  return fn;
}

// Whether the element `this` is one that inserted text goes into: a text
// field (of a type that takes typed text), a text area or an editable area.
const std::string& editable_function() {
  static const std::string fn = std::string(R"JS(function () {
  'use strict';
  if (this.isContentEditable) return true;
  if (this.localName === 'textarea') return true;
  if (this.localName !== 'input') return false;
  return )JS") + text_input_types_json(TextInputTypes::All) +
                                R"JS(.includes(String(this.type || 'text').toLowerCase());
})JS";
  return fn;
}

// The field of the element `this` (kFieldOfFunction, with `inside`) and
// what it takes (field_kind_function), in one call: {"connected", "field":
// "self" | "other" | null, the kind's members}.
const std::string& describe_field_function() {
  static const std::string fn = std::string(R"JS(function (inside) {
  'use strict';
  const fieldOf = )JS") + std::string(kFieldOfFunction) +
                                ";\n  const kindOf = " + field_kind_function() + ";\n  const editable = " +
                                editable_function() + R"JS(;
  // A widget that takes text through an editable element inside it (a
  // code editor's hidden text area) or one its press focuses (shown by the
  // text cursor over it or a part of it); a button or a link does something
  // else.
  const acts = (el) => el.nodeType !== 1 || el.matches('a[href], button, summary, [role="button"], [role="link"]');
  const part = (el) => Array.from(el.querySelectorAll('input, textarea, [contenteditable]')).some((n) => editable.call(n));
  const textCursor = (el) =>
      ['text', 'vertical-text'].includes((el.ownerDocument.defaultView || window).getComputedStyle(el).cursor);
  if (!this.isConnected) return {connected: false};
  const f = fieldOf.call(this, inside);
  if (!f) {
    const p = !inside && !acts(this) && part(this);
    // The text cursor over the element or over a part of it (the lines of
    // a code editor whose scroll area was named).
    const cursorIn = (el) => textCursor(el) ||
        Array.from(el.querySelectorAll('*')).slice(0, 300).some((c) => !acts(c) && textCursor(c));
    return {connected: true, field: null, holds_editable: p || (!inside && !acts(this) && cursorIn(this)),
            editable_part: p, text_cursor: !acts(this) && textCursor(this)};
  }
  return Object.assign({connected: true, field: f === this ? 'self' : 'other'}, kindOf.call(f));
})JS";
  return fn;
}

std::string refusal_text(std::string_view who, const Json& answer) {
  const bool disabled = json_str_or(answer, "refused") == "disabled";
  return format("{} does not take input - the field is {}", who, disabled ? "disabled" : "read-only");
}

std::string quoted_text(std::string_view text) {
  std::string out = truncate_chars(text, kQuotedChars);
  if (out.size() < text.size()) out += "…";
  return json_quote(out);
}

Result<InputField> find_input_field(NodeScope& scope, const std::string& page_session,
                                    const std::optional<PageNode>& named, PressPoint p, std::string_view who,
                                    const ScanNames* names, const Json* described) {
  const std::string no_input = format("{} does not take input - it is not a text field, a text area, an editable "
                                      "area, a select, a checkbox or a radio button",
                                      who);
  std::optional<PageNode> field, pressed = named;
  Json kind;
  bool widget = false, bare = false;
  // Its field, or the field it stands for.
  const auto take = [&](const PageNode& from, const PageNode* inside) -> bool {
    auto d = described != nullptr && named && &from == &*named && inside == nullptr
                 ? Result<Json>(*described)
                 : call_on(scope, from, describe_field_function(),
                           {inside ? NodeArg{Json(), inside} : NodeArg{Json()}});
    if (!d.ok() || !d->is_object()) return false;
    if (const Json* connected = json_get(*d, "connected"); connected == nullptr || !json_truthy(*connected)) {
      pressed.reset();
      return false;
    }
    const std::string which = json_str_or(*d, "field");
    if (const Json* h = json_get(*d, "holds_editable"); h != nullptr && named && &from == &*named) {
      widget = json_truthy(*h);
      const Json* part = json_get(*d, "editable_part");
      bare = part == nullptr || !json_truthy(*part);
    } else if (const Json* c = json_get(*d, "text_cursor"); c != nullptr && inside != nullptr && named &&
               inside == &*named && json_truthy(*c)) {
      // Its press point shows the text cursor (a line of a code editor
      // over which the editor lies): a widget too.
      widget = true;
    }
    if (which == "self") {
      field = from;
    } else if (which == "other") {
      auto other = node_from(scope, from, kFieldOfFunction, {inside ? NodeArg{Json(), inside} : NodeArg{Json()}});
      if (!other.ok() || !*other) return false;
      field = std::move(**other);
    } else {
      return false;
    }
    kind = std::move(*d);
    return true;
  };
  if (!named || !take(*named, nullptr)) {
    // A field of the named element at its click point (a search box inside
    // a numbered wrapper); without the scan's node, the field there.
    std::optional<PageNode> hit;
    if (!pressed && names != nullptr) {
      auto named_hit = element_named_at(scope, page_session, p, who, *names);
      if (!named_hit.ok()) return std::move(named_hit).error();
      hit = std::move(*named_hit);
    } else {
      hit = element_at(scope, page_session, p.x, p.y);
    }
    if (hit && !pressed) {
      take(*hit, nullptr);
    } else if (hit && hit->session == pressed->session) {
      take(*hit, &*pressed);
    }
  }
  if (!field && widget && pressed) {
    // Pressed first: whether its editable part takes the focus decides.
    InputField out{*pressed, FieldKind::Text, false, pressed};
    out.through = true;
    out.bare = bare;
    return out;
  }
  if (!field) return Error::msg(no_input);
  const std::string k = json_str_or(kind, "kind");
  const std::string refused = json_str_or(kind, "refused");
  if (!refused.empty()) return Error::msg(refusal_text(who, kind));
  InputField out{std::move(*field), FieldKind::Text, false, std::nullopt};
  out.pressed = pressed ? std::move(pressed) : std::optional<PageNode>(out.node);
  if (k == "select") {
    out.kind = FieldKind::Select;
  } else if (k == "checkbox" || k == "radio") {
    out.kind = k == "radio" ? FieldKind::Radio : FieldKind::Checkbox;
    const Json* c = json_get(kind, "checked");
    out.checked = c != nullptr && c->is_boolean() && c->get<bool>();
  } else if (k != "text") {
    return Error::msg(no_input);
  }
  return out;
}

}  // namespace qv
