// A value split over a row of boxes (a code, a card number, a date): which
// field is the next box of the same value, the rest of a text typed on into
// it, and what the boxes took of the text.
#include "controller/input/parts.hpp"

#include <cctype>

#include "controller/input/types.hpp"
#include "controller/input/typing.hpp"
#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {

// The text fields of the tree (document or shadow root) of the element
// `el` from `el` on, in the tree's order.
const std::string& row_from_function() {
  static const std::string fn = std::string(R"JS(function (el) {
  'use strict';
  const texts = )JS") + text_input_types_json(TextInputTypes::Typed) + R"JS(;
  const all = Array.from(el.getRootNode().querySelectorAll('input'))
      .filter((f) => texts.includes(String(f.type || 'text').toLowerCase()) && !f.disabled && !f.readOnly);
  const i = all.indexOf(el);
  return i < 0 ? [el] : all.slice(i, i + 64);
})JS";
  return fn;
}

// Whether the text field `f` is the next box of the same value as the
// text field `p` (a code, a card number or a date split in boxes): never
// boxes under two group names; when autocomplete tokens of both name one
// split value (for one use: not a home phone and a work phone); else never when the
// two have names of their own that differ (Adults and Children, State and
// ZIP) other than in their numbers ("Code 1", "Code 2") or as the parts of
// a date; then when they are boxes of one labelled group (or one
// aria-labelledby), or of one length limit side by side on a line; never
// fields the tokens or the type tell apart.
constexpr std::string_view kSameValueFunction = R"JS(function (p, f) {
  'use strict';
  const split = ['one-time-code', 'cc-number', 'cc-exp', 'bday', 'tel', 'postal-code'];
  const hints = ['shipping', 'billing', 'home', 'work', 'mobile', 'fax', 'pager', 'webauthn'];
  // The value a field's autocomplete tokens name ("section hints name":
  // a home phone is not a work phone), its parts named as the whole
  // ("bday-day": "bday"); "" for none.
  const token = (e) => {
    const all = String(e.getAttribute('autocomplete') || '').trim().toLowerCase().split(/\s+/);
    const t = all.filter((x) => x && !hints.includes(x));
    let name = t.filter((x) => !x.startsWith('section-')).pop() || '';
    if (name === 'on' || name === 'off') return '';
    for (const whole of ['cc-exp', 'bday', 'tel']) if (name.startsWith(whole)) name = whole;
    const kind = all.filter((x) => hints.includes(x)).join(' ');
    return name ? (t.find((x) => x.startsWith('section-')) || '') + ' ' + kind + ' ' + name : '';
  };
  const splits = (k) => split.includes(k.split(' ').pop());
  // A field's own name, its numbers (and ordinals) left out; the parts of
  // a date as one.
  const ownName = (e) => {
    let n = String(e.getAttribute('aria-label') || '').trim();
    const by = String(e.getAttribute('aria-labelledby') || '').trim();
    if (!n && !by && e.labels && e.labels.length) n = String(e.labels[0].textContent || '');
    if (!n && !by) n = String(e.getAttribute('title') || '');
    n = n.toLowerCase().replace(/[0-9]+(?:st|nd|rd|th)?/g, ' ')
        .replace(/(^|[^\p{L}])(?:first|second|third|fourth|fifth|sixth|seventh|eighth|ninth|tenth)(?![\p{L}])/gu, '$1 ')
        .replace(/[^\p{L}]+/gu, ' ').trim().slice(0, 200);
    return n.replace(/(^| )(day|month|year|dd|mm|yy|yyyy)(?= |$)/g, '$1#date');
  };
  const group = (e) => e.parentElement && e.parentElement.closest('fieldset, [role="group"]');
  const labelled = (g) => {
    const l = g.localName === 'fieldset' && g.querySelector(':scope > legend');
    return !!((l && l.textContent.trim()) || String(g.getAttribute('aria-label') || '').trim() ||
              g.getAttribute('aria-labelledby'));
  };
  const g = group(p), h = group(f);
  // Boxes under two group names are two values (an email code and a phone
  // code), whatever their tokens.
  if (g && h && g !== h && labelled(g) && labelled(h)) return false;
  const x = token(p), y = token(f);
  if (x && y) return x === y && splits(x);
  const np = ownName(p), nf = ownName(f);
  if (np && nf && np !== nf) return false;
  if ((x && !splits(x)) || (y && !splits(y))) return false;
  if (String(p.type) !== String(f.type) || p.inputMode !== f.inputMode) return false;
  const by = String(p.getAttribute('aria-labelledby') || '').trim();
  const limit = (e) => (e.maxLength > 0 ? e.maxLength : 0);
  const box = (e) => limit(e) > 0 && limit(e) <= 6;
  if (by && by === String(f.getAttribute('aria-labelledby') || '').trim() && (x || y || (box(p) && box(f))))
    return true;
  // Boxes marked as one value by a split token and one group name need no
  // length limit: the page moves the focus on itself.
  if (g && g === h && labelled(g) && (x || y || (box(p) && box(f)))) return true;
  if (!box(p) || !box(f)) return false;
  // Boxes of one limit unmarked as one value sit side by side on a line.
  if (limit(p) === limit(f)) {
    const r = p.getBoundingClientRect(), q = f.getBoundingClientRect();
    return Math.min(r.bottom, q.bottom) - Math.max(r.top, q.top) > 0;
  }
  return false;
})JS";

namespace {

// How many fields a text typed on from box to box goes through at most.
constexpr int kMostBoxes = 64;

// On the element `this` a text went into, once the page moved the focus on
// to a later text field of its tree: {"values": what the fields from it to
// the focused one hold, the focused one last, "go": whether the focused
// field is the next box of the same value as the one before it (a code, a
// card number or a date split in boxes: the same short length limit on the
// same line, or a labelled group of short boxes, or autocomplete tokens of
// one split value; never fields the tokens or the type tell apart) and is
// empty, or the row is typed anew from its first box}; null when the focus
// is elsewhere.
const std::string& boxes_run_function() {
  static const std::string fn = "function () {\n  'use strict';\n  const same = " +
                                std::string(kSameValueFunction) + ";\n  const activeIn = " +
                                std::string(kActiveInFunction) + ";\n  const rowFrom = " +
                                row_from_function() + R"JS(;
  const a = activeIn(this), row = rowFrom(this), i = row.indexOf(a);
  if (i <= 0) return null;
  const texts = )JS" + text_input_types_json(TextInputTypes::Typed) + R"JS(;
  const all = Array.from(this.getRootNode().querySelectorAll('input'))
      .filter((f) => texts.includes(String(f.type || 'text').toLowerCase()) && !f.disabled && !f.readOnly);
  const k = all.indexOf(this);
  const first = k <= 0 || !same(all[k - 1], this);
  let go = same(row[i - 1], a);
  if (go && a.value !== '') go = first && row.slice(1, i + 1).every((f, j) => same(row[j], f));
  return {values: row.slice(0, i + 1).map((f) => f.value), go};
})JS";
  return fn;
}

}  // namespace

// On the element `this` a text went on from: the first `run` text fields
// of its tree from it on, what each holds.
const std::string& row_values_function() {
  static const std::string fn = "function (run) {\n  'use strict';\n  const rowFrom = " +
                                row_from_function() + R"JS(;
  return rowFrom(this).slice(0, run).map((f) => f.value);
})JS";
  return fn;
}

// On the element `this` a text went on from: the boxes of its row it wrote
// (`writes`: [index from it on, what the box held]) hold their old text
// again, set as a user's edit sets it (the value, then input and change
// events).
const std::string& restore_boxes_function() {
  static const std::string fn = "function (writes) {\n  'use strict';\n  const rowFrom = " +
                                row_from_function() + R"JS(;
  const row = rowFrom(this), view = this.ownerDocument.defaultView || window;
  const set = Object.getOwnPropertyDescriptor(view.HTMLInputElement.prototype, 'value').set;
  for (const [i, old] of writes) {
    const f = row[i];
    if (!f || f.value === old) continue;
    set.call(f, old);
    f.dispatchEvent(new view.Event('input', {bubbles: true, composed: true}));
    f.dispatchEvent(new view.Event('change', {bubbles: true}));
  }
  return true;
})JS";
  return fn;
}

std::optional<std::string> text_after(std::string_view text, std::string_view typed) {
  const std::u32string want = folded(typed, true);
  size_t i = 0, w = 0;
  while (w < want.size()) {
    if (i >= text.size()) return std::nullopt;
    const size_t at = i;
    const char32_t c = utf8_next(text, i);
    if (is_unicode_space(c)) continue;
    const std::u32string one = folded(text.substr(at, i - at), true);
    for (char32_t u : one) {
      if (w >= want.size() || want[w] != u) return std::nullopt;
      ++w;
    }
  }
  return std::string(trim_ws_start(text.substr(i)));
}

std::optional<std::string> text_after_boxes(std::string_view text, const std::vector<std::string>& boxes) {
  // A separator (white space, punctuation) the text has where one box ends
  // and the next starts.
  const auto separator = [](char32_t c) {
    return is_unicode_space(c) || (c < 0x80 && std::ispunct(static_cast<int>(c)) != 0) ||
           (c >= 0x2010 && c <= 0x2015) || c == 0xB7 || c == 0x2022;
  };
  size_t i = 0;
  for (const std::string& box : boxes) {
    const std::u32string want = folded(box, true);
    size_t w = 0;
    while (w < want.size()) {
      if (i >= text.size()) return std::nullopt;
      const size_t at = i;
      const char32_t c = utf8_next(text, i);
      if (is_unicode_space(c)) continue;
      const std::u32string one = folded(text.substr(at, i - at), true);
      if (w == 0 && separator(c) && (one.empty() || one[0] != want[0])) continue;
      for (char32_t u : one) {
        if (w >= want.size() || want[w] != u) return std::nullopt;
        ++w;
      }
    }
  }
  while (i < text.size()) {
    size_t next = i;
    if (!separator(utf8_next(text, next))) break;
    i = next;
  }
  return std::string(text.substr(i));
}

BoxRun type_on(NodeScope& scope, const std::string& page_session, const TextTaker& taker, const std::string& text,
               std::string_view who) {
  BoxRun out;
  for (int round = 0; round < kMostBoxes; ++round) {
    auto answer = call_on(scope, taker.node, boxes_run_function());
    if (!answer.ok() || !answer->is_object()) break;
    const Json* got = json_get(*answer, "values");
    if (got == nullptr || !got->is_array() || got->size() < 2) break;
    std::vector<std::string> values;
    for (const Json& v : *got) values.push_back(v.is_string() ? v.get<std::string>() : std::string());
    const size_t at = values.size() - 1;
    // The boxes up to the focused one hold the whole text, or the focused
    // one too (a page that spread the text over its boxes itself).
    const std::vector<std::string> filled(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at));
    const auto rest = text_after_boxes(text, filled);
    out.run = static_cast<int>(at);
    out.values = filled;
    if (rest && rest->empty()) break;
    if (const auto whole = text_after_boxes(text, values); whole && whole->empty()) {
      out.run = static_cast<int>(values.size());
      out.values = std::move(values);
      break;
    }
    const Json* go = json_get(*answer, "go");
    if (!rest || go == nullptr || !json_truthy(*go) || at != out.written.size() + 1) break;
    auto next = node_from(scope, taker.node, focused_function());
    if (!next.ok() || !*next) break;
    if (!ready_to_insert(scope, TextTaker{**next, std::nullopt, {}, {}}, who).ok()) break;
    out.written.emplace_back(static_cast<int>(at), values[at]);
    if (!type_within(scope, page_session, **next, *rest).ok()) break;
  }
  return out;
}

std::string boxes_note(const std::vector<std::string>& values) {
  std::string out = format(" - the text went into {} boxes: ", values.size());
  for (size_t i = 0; i < values.size(); ++i) out += (i > 0 ? ", " : "") + quoted_text(values[i]);
  return out;
}

}  // namespace qv
