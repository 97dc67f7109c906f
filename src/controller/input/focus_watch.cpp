// The focus watch while a text goes in: each key first looks where the
// focus is, and keys the focus took elsewhere are held back and what they
// wrote put back.
#include "controller/input/parts.hpp"

#include "controller/input/types.hpp"
#include "core/fmt.hpp"

namespace qv {

// On the text field or text area `this` a text is about to go into, which
// held `orig` before the input: from now on, each key and each insertion first looks
// where the focus is (the browser's own focus, seen from this isolated
// world, where the page cannot hide it). The text goes on into the element
// that has it while that is the element typed into, the element the page
// drew anew in its place (the old one gone or hidden, the new one focused where it
// was in the page, with the old one's name or its text), or an empty box of the same value as it (kSameValueFunction), or
// one whose whole text is selected to be typed anew; once the focus is
// anywhere else the key or the insertion is held back and every later one
// too, and what was typed is noted with where the focus went. One watch per
// document; a new one ends the old.
const std::string& watch_focus_function() {
  static const std::string fn = "function (orig) {\n  'use strict';\n  const same = " +
                                std::string(kSameValueFunction) + ";\n  const activeIn = " +
                                std::string(kActiveInFunction) + ";\n  const valueOf = " +
                                std::string(kValueOfFunction) + ";\n  const editable = " +
                                editable_function() + R"JS(;
  // Editable areas keep markup a put-back could not restore: only fields
  // are watched.
  if (this.localName !== 'input' && this.localName !== 'textarea') return false;
  const doc = this.ownerDocument, view = doc.defaultView || window;
  const watches = globalThis.__quorvelFocusWatch || (globalThis.__quorvelFocusWatch = new WeakMap());
  const old = watches.get(doc);
  if (old) old.off();
  // Where an element is in its page, the page scrolled or not.
  const placeOf = (e) => {
    const r = e.getBoundingClientRect();
    return [r.left + view.scrollX, r.top + view.scrollY, r.width, r.height];
  };
  const w = {cur: this, root: this.getRootNode(), changed: [[this, String(orig)]], boxes: [this], left: false,
             to: null, typed: '', drawn: false, place: placeOf(this)};
  // Where a field starts: one drawn anew may grow with its text.
  const samePlace = (e) => placeOf(e).slice(0, 2).every((v, i) => Math.abs(v - w.place[i]) < 2);
  const whole = (e) => {
    try { return e.selectionStart === 0 && e.selectionEnd === e.value.length; } catch (x) { return false; }
  };
  const describe = (a) => {
    if (!a) return null;
    const type = a.localName === 'input' ? String(a.type || 'text').toLowerCase() : '';
    const pressed = ['button', 'submit', 'reset', 'image'].includes(type);
    const name = String(a.getAttribute('aria-label') || (a.labels && a.labels.length ? a.labels[0].textContent : '') ||
                        a.getAttribute('placeholder') || a.getAttribute('title') || (pressed ? a.value : '') ||
                        (a.localName === 'button' || a.localName === 'a' ? a.textContent : '') || '')
        .replace(/\s+/g, ' ').trim().slice(0, 80);
    const what = a.localName === 'textarea' ? 'text area' : type === 'checkbox' ? 'checkbox'
        : type === 'radio' ? 'radio button' : pressed ? 'button' : a.localName === 'input' ? 'text field'
        : a.localName === 'select' ? 'select'
        : a.isContentEditable ? 'editable area' : a.localName === 'button' ? 'button' : a.localName === 'a' ? 'link'
        : a.localName === 'iframe' || a.localName === 'frame' ? 'frame' : 'element';
    return {what, name};
  };
  // A row of boxes typed anew from its first box (a code typed again over
  // the old one): the box right after the one typed into takes the text
  // over what it holds.
  const texts = )JS" + text_input_types_json(TextInputTypes::Typed) + R"JS(;
  const fields = () => Array.from(w.root.querySelectorAll('input'))
      .filter((f) => texts.includes(String(f.type || 'text').toLowerCase()) && !f.disabled && !f.readOnly);
  const k = fields().indexOf(this);
  w.first = k === 0 || (k > 0 && !same(fields()[k - 1], this));
  const anew = (a) => {
    if (!w.first) return false;
    const all = fields(), i = all.indexOf(w.cur);
    return i >= 0 && all[i + 1] === a;
  };
  // The windows the page's scripts reach from here (every frame of this
  // origin in the tab): keys the focus takes into one of them are held back
  // there too.
  const views = [];
  const reach = (v, depth) => {
    let d = null;
    try { d = v.document; } catch (x) {}
    if (d && !views.includes(v)) views.push(v);
    let n = 0;
    try { n = v.length; } catch (x) {}
    for (let i = 0; i < n && i < 64 && depth < 8 && views.length < 64; i++) {
      let c = null;
      try { c = v[i]; } catch (x) {}
      if (c) reach(c, depth + 1);
    }
  };
  let top = view;
  try { top = view.top || view; } catch (x) {}
  reach(top, 0);
  if (!views.includes(view)) views.push(view);
  // The focused element of a window reached, when this document has lost
  // the focus to it.
  const focusedElsewhere = () => {
    for (const v of views) {
      let d = null;
      try { d = v.document; } catch (x) {}
      if (!d || d === doc || !d.hasFocus()) continue;
      const a = activeIn(d.documentElement);
      if (a && a.localName !== 'iframe' && a.localName !== 'frame') return a;
    }
    return null;
  };
  w.name = describe(this).name;
  // A field gone from the page, or no longer shown in it.
  w.gone = (e) => !e.isConnected || e.getClientRects().length === 0;
  const focused = () => {
    const from = w.cur.isConnected ? w.cur : (w.root.nodeType === 11 && w.root.isConnected ? w.root : doc.documentElement);
    const a = activeIn(from);
    return a || doc.hasFocus() ? a : focusedElsewhere();
  };
  // Elements a key acts on by itself (a press, a choice, typing, media).
  const keyed = 'a[href], area[href], button, input, select, textarea, summary, iframe, frame, object, embed, ' +
      'audio, video, [contenteditable], [role="button"], [role="link"], [role="checkbox"], [role="radio"], ' +
      '[role="switch"], [role="menuitem"], [role="menuitemcheckbox"], [role="menuitemradio"], [role="tab"]';
  // A character key whose focus is on an item of a list that no key acts
  // on by itself (a suggestion) reaches the page's own handling, which may
  // hand the focus back to the field: whether the character goes on is
  // seen where it would go in. Nowhere else: a key on the page itself
  // could set off the page's shortcuts.
  const lists = '[role="listbox"], [role="tree"], [role="grid"], [role="menu"], ul, ol';
  w.later = (e) => {
    if (w.left || e.type !== 'keydown' || String(e.key).length !== 1 || e.key === ' ') return false;
    const a = focused();
    return !!a && a !== w.cur && !a.matches(keyed) && !!a.parentElement && !!a.parentElement.closest(lists);
  };
  w.check = () => {
    if (w.left) return false;
    const a = focused();
    if (a === w.cur) { w.place = placeOf(a); return true; }
    if (a && editable.call(a) && !w.changed.some(([e]) => e === a)) {
      // Drawn anew: the same field again (its name, or the text it took),
      // not another field drawn in its place.
      const again = () => describe(a).name === w.name || (valueOf(a) !== '' && valueOf(a) === valueOf(w.cur));
      if (w.gone(w.cur) && a.ownerDocument === doc && samePlace(a) && again()) {
        w.changed.push([a, String(orig)]);
        w.cur = a;
        w.drawn = true;
        return true;
      }
      if (a.localName === 'input' && w.cur.localName === 'input' && a.getRootNode() === w.cur.getRootNode() &&
          (a.value === '' || whole(a) || anew(a)) && same(w.cur, a)) {
        w.changed.push([a, a.value]);
        // Its old text is replaced, as a user selects it to type anew.
        if (a.value !== '' && !whole(a)) a.select();
        w.boxes.push(a);
        w.cur = a;
        w.place = placeOf(a);
        return true;
      }
    }
    w.left = true;
    w.typed = valueOf(w.cur);
    w.to = describe(a);
    // A copy of the field the page drew elsewhere, the text carried into
    // it: it holds its old text again too.
    if (w.gone(w.cur) && a && (a.localName === 'input' || a.localName === 'textarea') &&
        !w.changed.some(([e]) => e === a) && valueOf(a) === w.typed && w.typed !== String(orig))
      w.changed.push([a, String(orig)]);
    return false;
  };
  const hold = (e) => { if (!w.later(e) && !w.check()) { e.preventDefault(); e.stopImmediatePropagation(); } };
  const kinds = ['keydown', 'keypress', 'beforeinput'];
  for (const v of views) for (const k of kinds) v.addEventListener(k, hold, true);
  w.off = () => {
    for (const v of views) {
      try { for (const k of kinds) v.removeEventListener(k, hold, true); } catch (x) {}
    }
    if (watches.get(doc) === w) watches.delete(doc);
  };
  watches.set(doc, w);
  return true;
})JS";
  return fn;
}

namespace {

// The focus watch of the document of `this` (`look`: looking where the
// focus is now): what it saw, {"left",
// "to": {"what", "name"} or null, "typed", "drawn", "boxes": what each box
// the text went into holds}; null without one. `end`: the watch ends;
// `undo`: once the focus left, the watch ends and every field the text went
// into holds what it held before, set as a user's edit sets it.
const std::string& focus_watched_function() {
  static const std::string fn = "function (end, undo, look) {\n  'use strict';\n  const valueOf = " +
                                std::string(kValueOfFunction) + R"JS(;
  const watches = globalThis.__quorvelFocusWatch;
  const w = watches && watches.get(this.ownerDocument);
  if (!w) return null;
  // A field the page drew anew after the last key: the text is read where
  // it went. `look`: where the focus is now counts as where a next key
  // would go.
  if (!w.left && (look || w.gone(w.cur))) w.check();
  const back = !!undo && w.left;
  if (end || back) w.off();
  if (back) {
    for (const [e, old] of w.changed) {
      if (!e.isConnected || valueOf(e) === old) continue;
      const view = e.ownerDocument.defaultView || window;
      const proto = e.localName === 'textarea' ? view.HTMLTextAreaElement.prototype
          : e.localName === 'input' ? view.HTMLInputElement.prototype : null;
      if (!proto) continue;
      Object.getOwnPropertyDescriptor(proto, 'value').set.call(e, old);
      e.dispatchEvent(new view.Event('input', {bubbles: true, composed: true}));
      e.dispatchEvent(new view.Event('change', {bubbles: true}));
    }
  }
  return {left: w.left, to: w.to, typed: w.typed, drawn: w.drawn, boxes: w.boxes.map((e) => valueOf(e))};
})JS";
  return fn;
}

// The element the focus watch of the document of `this` types into now.
constexpr std::string_view kWatchedTakerFunction = R"JS(function () {
  'use strict';
  const watches = globalThis.__quorvelFocusWatch;
  const w = watches && watches.get(this.ownerDocument);
  return w ? w.cur : null;
})JS";

}  // namespace

void watch_focus(NodeScope& scope, const PageNode& taker, const std::string& orig) {
  (void)call_on(scope, taker, watch_focus_function(), {{Json(orig)}});
}

std::optional<FocusWatched> focus_watched(NodeScope& scope, const PageNode& taker, bool end, bool undo,
                                         bool look) {
  auto answer = call_on(scope, taker, focus_watched_function(), {{Json(end)}, {Json(undo)}, {Json(look)}});
  if (!answer.ok() || !answer->is_object()) return std::nullopt;
  FocusWatched w;
  const Json* left = json_get(*answer, "left");
  w.left = left != nullptr && json_truthy(*left);
  const Json* drawn = json_get(*answer, "drawn");
  w.drawn = drawn != nullptr && json_truthy(*drawn);
  w.typed = json_str_or(*answer, "typed");
  if (const Json* to = json_get(*answer, "to"); to != nullptr && to->is_object()) {
    const std::string name = json_str_or(*to, "name");
    const std::string what = json_str_or(*to, "what");
    const bool vowel = !what.empty() && std::string_view("aeiou").find(what[0]) != std::string_view::npos;
    w.to = name.empty() ? format("{} {}", vowel ? "an" : "a", what) : format("the {} {}", what, quoted_text(name));
  }
  if (const Json* b = json_get(*answer, "boxes"); b != nullptr && b->is_array())
    for (const Json& v : *b) w.boxes.push_back(v.is_string() ? v.get<std::string>() : std::string());
  if (w.drawn) {
    auto now = node_from(scope, taker, kWatchedTakerFunction);
    if (now.ok() && *now) w.now = std::move(**now);
  }
  return w;
}

std::string focus_left_text(std::string_view who, const FocusWatched& w) {
  if (w.to.empty()) return format("{} lost the focus while the text went in, so nothing was typed into it", who);
  return format("{} lost the focus to {} while the text went in, so nothing was typed into it", who, w.to);
}

}  // namespace qv
