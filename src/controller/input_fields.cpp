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
// How long a box may take to show the state it was pressed for.
constexpr int kBoxWaitMs = 1000;
// How long a field that does not hold the typed text at once may take to
// show it.
constexpr int kHoldWaitMs = 300;
// How much of what a field holds an error shows.
constexpr size_t kHeldTextChars = 200;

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

// Whether the element `this` is one that inserted text goes into: a text
// field (of a type that takes typed text), a text area or an editable area.
constexpr std::string_view kEditableFunction = R"JS(function () {
  'use strict';
  if (this.isContentEditable) return true;
  if (this.localName === 'textarea') return true;
  if (this.localName !== 'input') return false;
  return ['text', 'search', 'url', 'tel', 'email', 'password', 'number', 'date', 'time', 'datetime-local', 'month',
          'week'].includes(String(this.type || 'text').toLowerCase());
})JS";

// The focused element of the tree the element `el` sits in (its document,
// or the shadow root it lies in, open or closed, while the root's host has
// the focus in turn), followed into open shadow roots and the frames the
// page's scripts may enter below; null when nothing there has the focus or
// the document does not.
constexpr std::string_view kActiveInFunction = R"JS(function (el) {
  'use strict';
  const doc = el.ownerDocument, root = el.getRootNode();
  if (!doc || !doc.hasFocus() || !root.activeElement) return null;
  for (let r = root, i = 0; r !== doc && i < 64; i++) {
    if (!r.host) return null;
    const outer = r.host.getRootNode();
    if (outer.activeElement !== r.host) return null;
    r = outer;
  }
  let a = root.activeElement;
  for (let i = 0; i < 64 && a; i++) {
    if (a.shadowRoot && a.shadowRoot.activeElement) { a = a.shadowRoot.activeElement; continue; }
    let d = null;
    if (a.localName === 'iframe' || a.localName === 'frame') { try { d = a.contentDocument; } catch (e) {} }
    const inner = d && d.hasFocus() ? d.activeElement : null;
    if (!inner || ((inner === d.body || inner === d.documentElement) && !inner.isContentEditable)) break;
    a = inner;
  }
  return a && ((a !== doc.body && a !== doc.documentElement) || a.isContentEditable) ? a : null;
})JS";

// Whether the node `n` is `a` or lies inside it, through shadow roots and
// the frames the page's scripts may enter.
constexpr std::string_view kWithinFunction = R"JS(function (n, a) {
  'use strict';
  for (let i = 0; n && i < 4096; i++) {
    if (n === a) return true;
    const p = n.parentNode;
    if (n.nodeType === 9) {
      let f = null;
      try { f = n.defaultView && n.defaultView.frameElement; } catch (e) {}
      n = f;
    } else {
      n = p && p.nodeType === 11 ? (p.host || null) : p;
    }
  }
  return false;
})JS";

// The element focused in the document of the field `this`.
const std::string& focused_function() {
  static const std::string fn = "function () {\n  'use strict';\n  return (" + std::string(kActiveInFunction) +
                                ")(this);\n}";
  return fn;
}

// Whether the element `this` is `a` or lies inside it.
const std::string& within_function() {
  static const std::string fn =
      "function (a) {\n  'use strict';\n  return (" + std::string(kWithinFunction) + ")(this, a);\n}";
  return fn;
}

// After the focus press on the field `this`: which element took the focus,
// given the element `before` that had it before the press (`through`: the
// field is a widget that takes text through an editable part, and counts
// only when it is editable itself). {"refused"}
// when the field turned disabled or read-only; {"took": "self"} when the
// field has it; "inside" when an editable element inside the field has it
// (with the field's text then, "text"), "moved" when the page moved it to
// another editable element in answer to the press (with whether the field
// still shows, "shown"), and "none" when nothing editable took it through
// this press.
const std::string& focus_taker_function() {
  static const std::string fn = std::string(R"JS(function (before, through) {
  'use strict';
  const kindOf = )JS") + std::string(kFieldKindFunction) +
                                ";\n  const editable = " + std::string(kEditableFunction) +
                                ";\n  const activeIn = " + std::string(kActiveInFunction) +
                                ";\n  const within = " + std::string(kWithinFunction) + R"JS(;
  const field = this;
  const own = kindOf.call(field).refused;
  if (own) return {refused: own};
  const a = activeIn(field);
  if (!a) return {took: 'none'};
  if (a === field) return {took: through && !editable.call(a) ? 'none' : 'self'};
  if (!editable.call(a)) return {took: 'none'};
  const refused = kindOf.call(a).refused;
  if (within(a, field)) {
    const text = field.localName === 'input' || field.localName === 'textarea' ? field.value : field.innerText;
    return {took: 'inside', refused, text: String(text)};
  }
  if (a === before) return {took: 'none'};
  const shown = field.isConnected && (field.checkVisibility
      ? field.checkVisibility({opacityProperty: true, visibilityProperty: true}) : field.getClientRects().length > 0);
  return {took: 'moved', refused, shown};
})JS";
  return fn;
}

// Right before the text goes in, on the element `this` that took the
// focus: {"refused"} when it turned disabled or read-only, {"focus":
// false} when the focus left it (a key handler moved it), else {"focus":
// true} with its whole content selected: a page that cancels letter keys
// also cancels the select-all key, so the content is then selected through
// the field itself.
const std::string& ready_to_insert_function() {
  static const std::string fn = std::string(R"JS(function () {
  'use strict';
  const kindOf = )JS") + std::string(kFieldKindFunction) +
                                ";\n  const activeIn = " + std::string(kActiveInFunction) +
                                ";\n  const within = " + std::string(kWithinFunction) + R"JS(;
  const el = this, doc = el.ownerDocument;
  const refused = kindOf.call(el).refused;
  if (refused) return {refused};
  const a = activeIn(el);
  if (!a || !within(a, el)) return {focus: false};
  if (el.localName === 'input' || el.localName === 'textarea') {
    let all = el.value === '';
    try { all = all || (el.selectionStart === 0 && el.selectionEnd === el.value.length); } catch (e) {}
    if (!all) el.select();
  } else if (el.isContentEditable && /\S/.test(el.textContent)) {
    const root = el.getRootNode();
    const sel = (root !== doc && root.getSelection && root.getSelection()) || doc.getSelection();
    const outside = (r, start) => {
      const part = doc.createRange();
      part.selectNodeContents(el);
      if (start) part.setEnd(r.startContainer, r.startOffset); else part.setStart(r.endContainer, r.endOffset);
      return /\S/.test(part.toString());
    };
    let all = false;
    if (sel && sel.rangeCount > 0) {
      const r = sel.getRangeAt(0);
      all = el.contains(r.startContainer) && el.contains(r.endContainer) && !outside(r, true) && !outside(r, false);
    }
    if (sel && !all) {
      const r = doc.createRange();
      r.selectNodeContents(el);
      sel.removeAllRanges();
      sel.addRange(r);
    }
  }
  return {focus: true};
})JS";
  return fn;
}

// After the text went in, on the element `this` that took it: whether it
// holds `text`, allowing the page's own formatting (a mask may add spaces,
// dashes or brackets and change the case, but keeps the letters and digits
// in order). When the text went in through an element inside the field
// `host` whose text was `before` (a code editor's hidden text area, which
// the editor empties), the field's text changed and shows it. Given a
// `limit`, a field that does not hold it at once gets up to that many
// milliseconds (an editor that draws its text at the next frame). {"holds": true}, or {"holds": false,
// "value": what it holds now (its start), "secret": whether it is a
// password field}; null for a date or time field, which is settled on its
// own.
constexpr std::string_view kHoldsTextFunction = R"JS(function (text, host, before, limit) {
  'use strict';
  const el = this;
  const type = el.localName === 'input' ? String(el.type || 'text').toLowerCase() : '';
  if (['date', 'time', 'datetime-local', 'month', 'week'].includes(type)) return null;
  const valueOf = (n) => String(n.localName === 'input' || n.localName === 'textarea' ? n.value : n.innerText);
  const core = (v) => v.normalize('NFKC').toLowerCase().replace(/[^\p{L}\p{N}]/gu, '');
  const want = core(text);
  const same = (v) => v === text || (want !== '' || text === '' ? core(v) === want
                                                                  : v.replace(/\s/g, '') === text.replace(/\s/g, ''));
  const verdict = () => {
    const value = valueOf(el);
    if (same(value)) return {holds: true};
    if (host && typeof before === 'string') {
      const now = valueOf(host);
      if (now !== before && (want === '' ? same(now) : core(now).includes(want))) return {holds: true};
      return {holds: false, value: now.slice(0, 1000), secret: false};
    }
    return {holds: false, value: value.slice(0, 1000), secret: type === 'password'};
  };
  const first = verdict();
  if (first.holds || !(limit > 0)) return first;
  const view = el.ownerDocument.defaultView || window;
  return (async () => {
    const t0 = view.performance.now();
    let last = first;
    while (!last.holds && view.performance.now() - t0 < limit) {
      await {then: (r) => view.setTimeout(r, 25)};
      last = verdict();
    }
    return last;
  })();
})JS";

// The field of the element `this` (kFieldOfFunction, with `inside`) and
// what it takes (kFieldKindFunction), in one call: {"connected", "field":
// "self" | "other" | null, the kind's members}.
const std::string& describe_field_function() {
  static const std::string fn = std::string(R"JS(function (inside) {
  'use strict';
  const fieldOf = )JS") + std::string(kFieldOfFunction) +
                                ";\n  const kindOf = " + std::string(kFieldKindFunction) + ";\n  const editable = " +
                                std::string(kEditableFunction) + R"JS(;
  // A widget that takes text through an editable element inside it (a
  // code editor's hidden text area); a button or a link does something else.
  const holdsEditable = (el) => el.nodeType === 1 && !el.matches('a[href], button, summary, [role="button"], [role="link"]') &&
      Array.from(el.querySelectorAll('input, textarea, [contenteditable]')).some((n) => editable.call(n));
  if (!this.isConnected) return {connected: false};
  const f = fieldOf.call(this, inside);
  if (!f) return {connected: true, field: null, holds_editable: !inside && holdsEditable(this)};
  return Object.assign({connected: true, field: f === this ? 'self' : 'other'}, kindOf.call(f));
})JS";
  return fn;
}

// Whether the box `this` ends in the state `want`: at once when the
// press's own handlers left it so; otherwise the page has up to `limit`
// milliseconds to bring it there (a switch that flips once its save
// request returns), watched through its attributes and a poll. The wait is
// an async function's own promise, whatever the page made of `Promise`.
constexpr std::string_view kBoxStateFunction = R"JS(function (want, limit) {
  'use strict';
  const el = this;
  const now = () => (el.localName === 'input' ? el.checked : el.getAttribute('aria-checked') === 'true') === want;
  if (now()) return true;
  const view = el.ownerDocument.defaultView || window;
  return (async () => {
    const t0 = view.performance.now();
    let wake = null, seen = null;
    try {
      seen = new view.MutationObserver(() => { if (wake) wake(); });
      seen.observe(el, {attributes: true});
    } catch (e) { seen = null; }
    try {
      while (!now() && view.performance.now() - t0 < limit)
        await {then: (r) => { wake = r; view.setTimeout(r, 25); }};
    } finally {
      if (seen) seen.disconnect();
    }
    return now();
  })();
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

// A date or time field that did not take the text is set in its own
// format, or the action fails saying so; anything the check cannot tell
// keeps the typing as it is.
Status settle_date_field(NodeScope& scope, const PageNode& field, const std::string& text, std::string_view who) {
  auto answer = call_on(scope, field, kDateFieldFunction, {{Json(text)}});
  if (!answer.ok() || !answer->is_object()) return ok_status();
  if (json_get(*answer, "refused") != nullptr) return Error::msg(refusal_text(who, *answer));
  const Json* ok = json_get(*answer, "ok");
  if (ok == nullptr || !ok->is_boolean() || ok->get<bool>()) return ok_status();
  return Error::msg(format("the {} field {} did not take the value {} - give it as {}", json_str_or(*answer, "type"),
                           who, json_quote(text), json_str_or(*answer, "format")));
}

}  // namespace

Result<InputField> find_input_field(NodeScope& scope, const std::string& page_session,
                                    const std::optional<PageNode>& named, PressPoint p, std::string_view who,
                                    const ScanNames* names) {
  const std::string no_input = format("{} does not take input - it is not a text field, a text area, an editable "
                                      "area, a select, a checkbox or a radio button",
                                      who);
  std::optional<PageNode> field, pressed = named;
  Json kind;
  bool widget = false;
  // Its field, or the field it stands for.
  const auto take = [&](const PageNode& from, const PageNode* inside) -> bool {
    auto d = call_on(scope, from, describe_field_function(), {inside ? NodeArg{Json(), inside} : NodeArg{Json()}});
    if (!d.ok() || !d->is_object()) return false;
    if (const Json* connected = json_get(*d, "connected"); connected == nullptr || !json_truthy(*connected)) {
      pressed.reset();
      return false;
    }
    const std::string which = json_str_or(*d, "field");
    if (const Json* h = json_get(*d, "holds_editable"); h != nullptr && named && &from == &*named) widget = json_truthy(*h);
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
  auto now = call_on(scope, field.node, kBoxStateFunction, {{Json(want)}, {Json(kBoxWaitMs)}}, true);
  if (now.ok() && now->is_boolean() && now->get<bool>()) return ok_status();
  if (field.kind == FieldKind::Radio) return Error::msg(format("the radio button {} did not stay selected", who));
  return Error::msg(format("the checkbox {} did not stay {}", who, want ? "checked" : "unchecked"));
}

std::optional<PageNode> focused_before(NodeScope& scope, const InputField& field) {
  auto a = node_from(scope, field.node, focused_function());
  return a.ok() ? std::move(*a) : std::nullopt;
}

Result<TextTaker> focus_taker(NodeScope& scope, const std::string& page_session, const InputField& field,
                              const std::optional<PageNode>& before, PressPoint p, std::string_view who) {
  const std::string no_focus = format("{} did not take the focus, so nothing was typed into it", who);
  const bool same_frame = before && before->session == field.node.session;
  auto answer = call_on(scope, field.node, focus_taker_function(),
                        {same_frame ? NodeArg{Json(), &*before} : NodeArg{Json()}, {Json(field.through)}});
  // A page that cannot be asked keeps the typing as it is.
  if (!answer.ok() || !answer->is_object()) return TextTaker{field.node, std::nullopt};
  if (!json_str_or(*answer, "refused").empty()) return Error::msg(refusal_text(who, *answer));
  const std::string took = json_str_or(*answer, "took");
  if (took == "self") return TextTaker{field.node, std::nullopt};
  if (took != "inside" && took != "moved") return Error::msg(no_focus);
  auto a = node_from(scope, field.node, focused_function());
  if (!a.ok() || !*a) return Error::msg(no_focus);
  PageNode node = std::move(**a);
  if (took == "inside") return TextTaker{std::move(node), json_str_or(*answer, "text")};
  // The page moved the focus in answer to the press: the text follows it
  // when the field made way for the element that has it (a placeholder
  // hiding itself for the real password field), when that element lies in
  // the named one, or when it is what the press point shows now. A field
  // that hands its focus to another field beside it gets nothing.
  const auto inside = [&](const PageNode& from, const PageNode& outer) {
    if (from.session != outer.session) return false;
    auto in = call_on(scope, from, within_function(), {{Json(), &outer}});
    return in.ok() && in->is_boolean() && in->get<bool>();
  };
  const Json* shown = json_get(*answer, "shown");
  bool follows = shown != nullptr && shown->is_boolean() && !shown->get<bool>();
  if (!follows && field.pressed) follows = inside(node, *field.pressed);
  if (!follows) {
    auto hit = element_at(scope, page_session, p.x, p.y);
    follows = hit && inside(*hit, node);
  }
  if (!follows) return Error::msg(no_focus);
  return TextTaker{std::move(node), std::nullopt};
}

Status ready_to_insert(NodeScope& scope, const TextTaker& taker, std::string_view who) {
  auto answer = call_on(scope, taker.node, ready_to_insert_function());
  if (!answer.ok() || !answer->is_object()) return ok_status();
  if (!json_str_or(*answer, "refused").empty()) return Error::msg(refusal_text(who, *answer));
  const Json* focus = json_get(*answer, "focus");
  if (focus != nullptr && focus->is_boolean() && !focus->get<bool>())
    return Error::msg(format("{} lost the focus when a key was pressed in it, so nothing was typed into it", who));
  return ok_status();
}

Status holds_text(NodeScope& scope, const InputField& field, const TextTaker& taker, const std::string& text,
                  std::string_view who) {
  const bool through = taker.field_text && taker.node.session == field.node.session;
  // Asked at once, and only when the field does not hold the text yet, with
  // a wait for the page to draw it.
  const auto ask = [&](int limit_ms) {
    std::vector<NodeArg> args{{Json(text)}};
    args.push_back(through ? NodeArg{Json(), &field.node} : NodeArg{Json()});
    args.push_back(NodeArg{through ? Json(*taker.field_text) : Json()});
    args.push_back(NodeArg{Json(limit_ms)});
    return call_on(scope, taker.node, kHoldsTextFunction, args, limit_ms > 0);
  };
  const auto holds = [](const Json& answer) {
    const Json* h = json_get(answer, "holds");
    return h == nullptr || !h->is_boolean() || h->get<bool>();
  };
  auto answer = ask(0);
  if (answer.ok() && answer->is_object() && !holds(*answer)) answer = ask(kHoldWaitMs);
  // A page that cannot be asked keeps the typing as it is.
  if (!answer.ok()) return ok_status();
  if (answer->is_null()) return settle_date_field(scope, taker.node, text, who);
  if (holds(*answer)) return ok_status();
  const std::string value = json_str_or(*answer, "value");
  const Json* secret = json_get(*answer, "secret");
  if (!value.empty() && secret != nullptr && json_truthy(*secret))
    return Error::msg(format("{} did not take the text {} - it holds other text now (a password field's text is "
                             "not shown)",
                             who, json_quote(text)));
  std::string cut = truncate_chars(value, kHeldTextChars);
  if (cut.size() < value.size()) cut += "…";
  return Error::msg(format("{} did not take the text {} - it holds {} now", who, json_quote(text), json_quote(cut)));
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

}  // namespace qv
