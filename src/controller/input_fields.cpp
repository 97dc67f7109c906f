#include "controller/input_fields.hpp"

#include <algorithm>

#include "browser/cdp_session.hpp"
#include "controller/browser_ops.hpp"
#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {
namespace {

// How much of a select's option list a refusal shows.
constexpr size_t kOptionListChars = 300;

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

// What the field `this` takes: {"kind": "text" | "select" | "checkbox" |
// "radio" | "none", "checked", "refused": "disabled" | "read-only" | ""}.
constexpr std::string_view kFieldKindFunction = R"JS(function () {
  'use strict';
  const el = this, tag = el.localName, role = String(el.getAttribute('role') || '').trim().toLowerCase();
  const off = el.matches(':disabled') || (tag !== 'input' && tag !== 'textarea' && tag !== 'select' &&
                                           el.getAttribute('aria-disabled') === 'true');
  const refused = off ? 'disabled' : '';
  const texts = ['text', 'search', 'url', 'tel', 'email', 'password', 'number', 'date', 'time',
                 'datetime-local', 'month', 'week'];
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

// The field of the element `this` (kFieldOfFunction, with `inside`) and
// what it takes (kFieldKindFunction), in one call: {"connected", "field":
// "self" | "other" | null, the kind's members}.
const std::string& describe_field_function() {
  static const std::string fn = std::string(R"JS(function (inside) {
  'use strict';
  const fieldOf = )JS") + std::string(kFieldOfFunction) +
                                ";\n  const kindOf = " + std::string(kFieldKindFunction) + R"JS(;
  if (!this.isConnected) return {connected: false};
  const f = fieldOf.call(this, inside);
  if (!f) return {connected: true, field: null};
  return Object.assign({connected: true, field: f === this ? 'self' : 'other'}, kindOf.call(f));
})JS";
  return fn;
}

// After the page's own handlers and the tasks they queued: whether the
// box `this` is checked.
constexpr std::string_view kCheckedAfterFunction = R"JS(function () {
  'use strict';
  const el = this;
  return new Promise((done) => setTimeout(() => done(el.localName === 'input' ? el.checked
                                                      : el.getAttribute('aria-checked') === 'true'), 0));
})JS";

// Whether the keyboard focus is on the field `this` or inside it: its
// document has the focus and its focused element, followed into open
// shadow roots and frames, is the field or lies in it.
constexpr std::string_view kHasFocusFunction = R"JS(function () {
  'use strict';
  const up = (n) => { const p = n.parentNode; return p && p.nodeType === 11 ? (p.host || null) : p; };
  const doc = this.ownerDocument;
  // A field in a closed shadow root: its own tree knows it has the focus.
  if (this.nodeType === 1 && this.matches(':focus-within')) return doc.hasFocus();
  let a = doc.activeElement;
  for (let i = 0; i < 32 && a; i++) {
    if (a.shadowRoot && a.shadowRoot.activeElement) { a = a.shadowRoot.activeElement; continue; }
    let d = null;
    try { d = a.contentDocument; } catch (e) {}
    if (d && d.activeElement && d.activeElement !== d.body) { a = d.activeElement; continue; }
    break;
  }
  for (let n = a, i = 0; n && i < 4096; n = up(n), i++) if (n === this) return doc.hasFocus();
  return false;
})JS";

// The option of the select `this` whose shown text or value matches `text`
// (exact, then trimmed and case-insensitive), chosen the way a user's choice
// sets it (focus, the selection, then input and change events): {"chosen":
// whether it stayed chosen}, or {"missing": true, "options", "total"} or
// {"disabled_option": true}.
constexpr std::string_view kChooseOptionFunction = R"JS(function (text) {
  'use strict';
  const field = this;
  const view = field.ownerDocument.defaultView || window;
  const options = Array.from(field.options);
  const shown = (o) => { const l = o.getAttribute('label'); return l && l.trim() ? l : o.text; };
  const want = String(text), loose = want.trim().toLowerCase();
  const pick = options.find(o => shown(o) === want) || options.find(o => o.value === want) ||
      options.find(o => shown(o).trim().toLowerCase() === loose) ||
      options.find(o => o.value.trim().toLowerCase() === loose);
  if (!pick) {
    return {missing: true, total: options.length,
            options: options.slice(0, 100).map(o => Array.from(shown(o).trim()).slice(0, 80).join(''))};
  }
  if (pick.matches(':disabled')) return {disabled_option: true};
  field.focus();
  if (options.every(o => o.selected === (o === pick))) return {chosen: true};
  if (field.multiple) {
    const set = Object.getOwnPropertyDescriptor(view.HTMLOptionElement.prototype, 'selected').set;
    for (const o of options) set.call(o, o === pick);
  } else {
    Object.getOwnPropertyDescriptor(view.HTMLSelectElement.prototype, 'selectedIndex').set.call(field, pick.index);
  }
  field.dispatchEvent(new view.Event('input', {bubbles: true, composed: true}));
  field.dispatchEvent(new view.Event('change', {bubbles: true}));
  return {chosen: pick.selected};
})JS";

std::string refusal_text(std::string_view who, const Json& answer) {
  const bool disabled = json_str_or(answer, "refused") == "disabled";
  return format("{} does not take input - the field is {}", who, disabled ? "disabled" : "read-only");
}

// The options' texts quoted, as many as fit the list's length, then how
// many more there are.
std::string option_list(const Json& answer) {
  const Json* options = json_get(answer, "options");
  std::string out;
  size_t listed = 0;
  if (options != nullptr && options->is_array()) {
    for (const Json& o : *options) {
      std::string quoted = json_quote(o.is_string() ? o.get_ref<const std::string&>() : json_value_to_text(o));
      if (listed > 0 && out.size() + 2 + quoted.size() > kOptionListChars) break;
      if (listed > 0) out += ", ";
      out += quoted;
      ++listed;
    }
  }
  const Json* total = json_get(answer, "total");
  const int64_t all = std::max<int64_t>(json_to_i64(total != nullptr ? *total : Json()).value_or(0),
                                        static_cast<int64_t>(listed));
  if (all == 0) return "none";
  if (all > static_cast<int64_t>(listed)) out += format(" and {} more", all - static_cast<int64_t>(listed));
  return out;
}

// Date and time fields ignore inserted text. Given the text the model typed,
// this page function looks at the field `this`: for any other field it
// gives null; for a date, time, datetime-local, month or week field it reads
// the text in the field's own format and sets it the way a user's edit
// does (the value, then input and change events), giving {"ok": true} when
// the field holds it and {"ok": false, "type", "format"} when it does not.
// A read-only or disabled field is left as it is: {"refused": its state}.
constexpr std::string_view kDateFieldFunction = R"JS(function (text) {
  'use strict';
  const el = this;
  if (!el || el.localName !== 'input') return null;
  const type = String(el.type || '').toLowerCase();
  const formats = {'date': 'YYYY-MM-DD', 'time': 'HH:MM (24-hour)', 'datetime-local': 'YYYY-MM-DDTHH:MM',
                   'month': 'YYYY-MM', 'week': 'YYYY-Www'};
  if (!Object.prototype.hasOwnProperty.call(formats, type)) return null;
  if (el.disabled || el.readOnly) return {refused: el.disabled ? 'disabled' : 'read-only'};
  const pad = (n, w) => String(n).padStart(w, '0');
  const ymd = (y, m, d) => (m >= 1 && m <= 12 && d >= 1 && d <= 31) ? pad(y, 4) + '-' + pad(m, 2) + '-' + pad(d, 2) : null;
  const dayFirst = () => {
    try {
      const parts = new Intl.DateTimeFormat(navigator.language).formatToParts(new Date(2000, 10, 22));
      return parts.findIndex(p => p.type === 'day') < parts.findIndex(p => p.type === 'month');
    } catch (e) { return false; }
  };
  const dateOf = (t) => {
    let m = /^(\d{4})[-\/.](\d{1,2})[-\/.](\d{1,2})$/.exec(t);
    if (m) return ymd(+m[1], +m[2], +m[3]);
    m = /^(\d{1,2})[-\/.](\d{1,2})[-\/.](\d{4})$/.exec(t);
    if (m) return dayFirst() ? ymd(+m[3], +m[2], +m[1]) : ymd(+m[3], +m[1], +m[2]);
    return null;
  };
  const timeOf = (t) => {
    const m = /^(\d{1,2})[:.](\d{2})(?::(\d{2})(\.\d{1,3})?)?\s*(?:([ap])\.?\s*m?\.?)?$/i.exec(t);
    if (!m) return null;
    let h = +m[1];
    if (m[5]) {
      if (h < 1 || h > 12) return null;
      h = h % 12 + (m[5].toLowerCase() === 'p' ? 12 : 0);
    }
    if (h > 23 || +m[2] > 59 || (m[3] && +m[3] > 59)) return null;
    return pad(h, 2) + ':' + m[2] + (m[3] ? ':' + m[3] + (m[4] || '') : '');
  };
  const read = (t) => {
    if (t === '') return '';
    if (type === 'date') return dateOf(t);
    if (type === 'time') return timeOf(t);
    if (type === 'datetime-local') {
      const m = /^(\S+?)(?:T|\s+)(\S.*)$/.exec(t);
      if (!m) return null;
      const d = dateOf(m[1]), h = timeOf(m[2].trim());
      return d && h ? d + 'T' + h : null;
    }
    if (type === 'month') {
      let m = /^(\d{4})[-\/.](\d{1,2})$/.exec(t);
      if (!m) { m = /^(\d{1,2})[-\/.](\d{4})$/.exec(t); if (m) m = [m[0], m[2], m[1]]; }
      return m && +m[2] >= 1 && +m[2] <= 12 ? pad(+m[1], 4) + '-' + pad(+m[2], 2) : null;
    }
    const m = /^(\d{4})-?W(\d{1,2})$/i.exec(t);
    return m ? pad(+m[1], 4) + '-W' + pad(+m[2], 2) : null;
  };
  const want = read(String(text).trim());
  if (want !== null && el.value === want) return {ok: true};
  if (want !== null) {
    const view = (el.ownerDocument && el.ownerDocument.defaultView) || window;
    Object.getOwnPropertyDescriptor(view.HTMLInputElement.prototype, 'value').set.call(el, want);
    if (want === '' ? el.value === '' : el.value !== '') {
      el.dispatchEvent(new view.Event('input', {bubbles: true, composed: true}));
      el.dispatchEvent(new view.Event('change', {bubbles: true}));
      return {ok: true};
    }
  }
  return {ok: false, type: type, format: formats[type]};
})JS";

}  // namespace

Result<InputField> find_input_field(NodeScope& scope, const std::string& page_session,
                                    const std::optional<PageNode>& named, PressPoint p, std::string_view who,
                                    const ScanNames* names) {
  const std::string no_input = format("{} does not take input - it is not a text field, a text area, an editable "
                                      "area, a select, a checkbox or a radio button",
                                      who);
  std::optional<PageNode> field, pressed = named;
  Json kind;
  // Its field, or the field it stands for.
  const auto take = [&](const PageNode& from, const PageNode* inside) -> bool {
    auto d = call_on(scope, from, describe_field_function(), {inside ? NodeArg{Json(), inside} : NodeArg{Json()}});
    if (!d.ok() || !d->is_object()) return false;
    if (const Json* connected = json_get(*d, "connected"); connected == nullptr || !json_truthy(*connected)) {
      pressed.reset();
      return false;
    }
    const std::string which = json_str_or(*d, "field");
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

std::optional<bool> box_state_named(std::string_view text) {
  const std::string t = to_lower_ascii(trim_ws(text));
  for (const char* w : {"true", "yes", "on", "1", "checked"})
    if (t == w) return true;
  for (const char* w : {"false", "no", "off", "0", "unchecked"})
    if (t == w) return false;
  return std::nullopt;
}

Result<bool> wanted_box_state(FieldKind kind, std::string_view text, std::string_view who) {
  const auto want = box_state_named(text);
  if (kind == FieldKind::Radio) {
    if (want && *want) return true;
    if (want)
      return Error::msg(format("{} is a radio button and cannot be cleared - choose another option of its group "
                               "instead",
                               who));
    return Error::msg(format("{} is a radio button - input takes true, yes, on, 1 or checked to select it (click "
                             "selects it too), not {}",
                             who, json_quote(text)));
  }
  if (want) return *want;
  return Error::msg(format("{} is a checkbox - input takes true, yes, on, 1 or checked to check it, or false, no, "
                           "off, 0 or unchecked to clear it (click toggles it), not {}",
                           who, json_quote(text)));
}

Status box_stayed(NodeScope& scope, const InputField& field, bool want, std::string_view who) {
  auto now = call_on(scope, field.node, kCheckedAfterFunction, {}, true);
  if (now.ok() && now->is_boolean() && now->get<bool>() == want) return ok_status();
  if (field.kind == FieldKind::Radio) return Error::msg(format("the radio button {} did not stay selected", who));
  return Error::msg(format("the checkbox {} did not stay {}", who, want ? "checked" : "unchecked"));
}

Status has_focus(NodeScope& scope, const InputField& field, std::string_view who) {
  auto focused = call_on(scope, field.node, kHasFocusFunction);
  // A page that cannot be asked keeps the typing as it is.
  if (!focused.ok() || !focused->is_boolean() || focused->get<bool>()) return ok_status();
  return Error::msg(format("{} did not take the focus, so nothing was typed into it", who));
}

Status choose_option(NodeScope& scope, const InputField& field, const std::string& text, std::string_view who) {
  auto answer = call_on(scope, field.node, kChooseOptionFunction, {{Json(text)}});
  if (!answer.ok()) return std::move(answer).error();
  if (json_get(*answer, "missing") != nullptr)
    return Error::msg(
        format("the select {} has no option {} - its options are: {}", who, json_quote(text), option_list(*answer)));
  if (json_get(*answer, "disabled_option") != nullptr)
    return Error::msg(format("the option {} of the select {} is disabled", json_quote(text), who));
  const Json* chosen = json_get(*answer, "chosen");
  if (chosen == nullptr || !chosen->is_boolean() || !chosen->get<bool>())
    return Error::msg(format("the select {} did not take the option {}", who, json_quote(text)));
  return ok_status();
}

Status settle_date_field(NodeScope& scope, const InputField& field, const std::string& text, std::string_view who) {
  auto answer = call_on(scope, field.node, kDateFieldFunction, {{Json(text)}});
  if (!answer.ok() || !answer->is_object()) return ok_status();
  if (json_get(*answer, "refused") != nullptr) return Error::msg(refusal_text(who, *answer));
  const Json* ok = json_get(*answer, "ok");
  if (ok == nullptr || !ok->is_boolean() || ok->get<bool>()) return ok_status();
  return Error::msg(format("the {} field {} did not take the value {} - give it as {}", json_str_or(*answer, "type"),
                           who, json_quote(text), json_str_or(*answer, "format")));
}

}  // namespace qv
