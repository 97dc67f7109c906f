#include "controller/input_fields.hpp"

#include <algorithm>

#include "browser/cdp_session.hpp"
#include "controller/browser_ops.hpp"
#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {
namespace {

constexpr double kEventSeconds = 5.0;
// How much of a select's option list a refusal shows.
constexpr size_t kOptionListChars = 300;

// The field under a point (through open shadow roots and same-origin
// frames), before the press reaches it. Given the point and the text: a
// read-only or disabled field gives {"refused": its state}; a select box
// gets the option whose shown text or value matches the text (exact, then
// trimmed and case-insensitive) chosen the way a user's choice sets it
// (focus, the selection, then input and change events), giving {"chosen":
// whether the option stayed chosen}, or {"missing": true, "options",
// "total"} or {"disabled_option": true}; any other element gives null.
constexpr std::string_view kFieldAtPointFunction = R"JS(function (x, y, text) {
  'use strict';
  let doc = document, el = null;
  for (let depth = 0; depth < 32 && doc; depth++) {
    let hit = doc.elementFromPoint(x, y);
    for (let i = 0; i < 32 && hit && hit.shadowRoot; i++) {
      const inner = hit.shadowRoot.elementFromPoint(x, y);
      if (!inner || inner === hit) break;
      hit = inner;
    }
    if (!hit) break;
    el = hit;
    let inner = null;
    try { inner = hit.contentDocument; } catch (e) {}
    if (!inner) break;
    const r = hit.getBoundingClientRect();
    const cs = hit.ownerDocument.defaultView.getComputedStyle(hit);
    x -= r.left + hit.clientLeft + (parseFloat(cs.paddingLeft) || 0);
    y -= r.top + hit.clientTop + (parseFloat(cs.paddingTop) || 0);
    doc = inner;
  }
  if (!el) return null;
  const field = (el.localName === 'option' || el.localName === 'optgroup') ? (el.closest('select') || el) : el;
  const tag = field.localName;
  if (tag !== 'select' && tag !== 'input' && tag !== 'textarea') return null;
  if (field.matches(':disabled')) return {refused: 'disabled'};
  const takesReadOnly = ['text', 'search', 'url', 'tel', 'email', 'password', 'number', 'date', 'time',
                         'datetime-local', 'month', 'week'];
  if (tag !== 'select') {
    return field.readOnly && (tag === 'textarea' || takesReadOnly.includes(String(field.type).toLowerCase()))
        ? {refused: 'read-only'} : null;
  }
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

// The page function's answer, or null when it gave none (a script error,
// a failed call): then the input goes on as typing.
Json page_answer(CdpSession& s, const std::string& sid, const std::string& expression) {
  Json p = Json::object();
  p["expression"] = expression;
  p["returnByValue"] = true;
  auto reply = session_call_text(s, sid, "Runtime.evaluate", p, kEventSeconds);
  if (!reply.ok() || json_get(*reply, "exceptionDetails") != nullptr) return nullptr;
  const Json* result = json_get(*reply, "result");
  const Json* value = result != nullptr ? json_get(*result, "value") : nullptr;
  return value != nullptr && value->is_object() ? *value : Json(nullptr);
}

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
// this page function looks at the focused field: for any other field it
// gives null; for a date, time, datetime-local, month or week field it reads
// the text in the field's own format and sets it the way a user's edit
// does (the value, then input and change events), giving {"ok": true} when
// the field holds it and {"ok": false, "type", "format"} when it does not.
// A read-only or disabled field is left as it is: {"refused": its state}.
constexpr std::string_view kDateFieldFunction = R"JS(function (text) {
  'use strict';
  let el = document.activeElement;
  for (let i = 0; i < 32 && el; i++) {
    const inner = el.shadowRoot && el.shadowRoot.activeElement;
    if (inner) { el = inner; continue; }
    let doc = null;
    try { doc = el.contentDocument; } catch (e) {}
    if (doc && doc.activeElement && doc.activeElement !== doc.body) { el = doc.activeElement; continue; }
    break;
  }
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

Result<bool> choose_option_or_refuse(CdpSession& s, const std::string& sid, const Rect& rect,
                                     const std::string& text, std::string_view who) {
  const std::string call = format("({})({},{},{})", kFieldAtPointFunction, to_json_compact(Json(rect_centre_x(rect))),
                                  to_json_compact(Json(rect_centre_y(rect))), json_quote(text));
  const Json answer = page_answer(s, sid, call);
  if (!answer.is_object()) return false;
  if (json_get(answer, "refused") != nullptr) return Error::msg(refusal_text(who, answer));
  if (json_get(answer, "missing") != nullptr)
    return Error::msg(
        format("the select {} has no option {} - its options are: {}", who, json_quote(text), option_list(answer)));
  if (json_get(answer, "disabled_option") != nullptr)
    return Error::msg(format("the option {} of the select {} is disabled", json_quote(text), who));
  const Json* chosen = json_get(answer, "chosen");
  if (chosen == nullptr) return false;
  if (!chosen->is_boolean() || !chosen->get<bool>())
    return Error::msg(format("the select {} did not take the option {}", who, json_quote(text)));
  return true;
}

Status settle_date_field(CdpSession& s, const std::string& sid, const std::string& text, std::string_view who) {
  const Json answer = page_answer(s, sid, format("({})({})", kDateFieldFunction, json_quote(text)));
  if (!answer.is_object()) return ok_status();
  if (json_get(answer, "refused") != nullptr) return Error::msg(refusal_text(who, answer));
  const Json* ok = json_get(answer, "ok");
  if (ok == nullptr || !ok->is_boolean() || ok->get<bool>()) return ok_status();
  return Error::msg(format("the {} field {} did not take the value {} - give it as {}", json_str_or(answer, "type"),
                           who, json_quote(text), json_str_or(answer, "format")));
}

}  // namespace qv
