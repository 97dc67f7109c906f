// On the text field or text area `this` a text is about to go into, which
// held `orig` before the input: from now on, each key and each insertion
// first looks where the focus is (the browser's own focus, seen from this
// isolated world, where the page cannot hide it). The text goes on into the
// element that has it while that is the element typed into, the element
// the page drew anew in its place (the old one gone or hidden, the new one
// focused where it was in the page, with the old one's name or its text),
// or the next box the page moved the focus to: an empty text field of its
// tree, where the box before is full at its length limit (the page moved
// on as it filled), else one that says nothing of itself telling it apart
// from the box before (boxes_apart.js: a box with no limit shows no
// filling); whether the boxes are one value is decided once the text went
// in (box_rows.cpp). Once the focus is anywhere else
// the key or the insertion is held back and every later one too, and what
// was typed is noted with where the focus went. One watch per document
// (kept in a WeakMap on globalThis); a new one ends the old. Returns
// whether a watch was set (false for an editable area). `types`: the input
// types that take text (`types.typed` for a row of boxes, editable.js).

function (types, orig) {
  'use strict';
  const apart = include('controller/input/boxes_apart.js');
  const activeIn = include('controller/input/active_in.js');
  const valueOf = include('controller/input/value_of.js');
  const editable = include('controller/input/editable.js');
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
  const describe = include('controller/input/named_as.js');
  const texts = types.typed;
  const full = include('controller/input/box_full.js');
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
  // What every text field and text area of the documents reached (and of
  // the shadow root the field lies in, and the open shadow roots of the
  // components within them) held before the text went in: a field the keys
  // reached past the watch (a page's own key listener that moves the focus,
  // or that writes the keys elsewhere) is told by its value, and held back
  // with the others.
  w.before = new Map();
  let walked = 0;
  const note = (root, depth) => {
    const all = root.querySelectorAll('input, textarea');
    for (let i = 0; i < all.length && w.before.size < 2000; i++) {
      const e = all[i];
      if (e.localName === 'textarea' || texts.includes(String(e.type || 'text').toLowerCase())) w.before.set(e, e.value);
    }
    if (depth >= 8) return;
    const walk = (root.ownerDocument || root).createTreeWalker(root, 1);
    for (let e = walk.nextNode(); e && walked < 20000 && w.before.size < 2000; e = walk.nextNode(), walked++) {
      if (e.shadowRoot && e.shadowRoot !== w.root) note(e.shadowRoot, depth + 1);
    }
  };
  for (const root of [w.root, ...views.map((v) => { try { return v.document; } catch (x) { return null; } })]) {
    if (root && root.querySelectorAll) note(root, 0);
  }
  w.before.set(this, String(orig));
  w.name = describe(this).name;
  w.describe = describe;
  // A field gone from the page, or no longer shown in it.
  w.gone = (e) => !e.isConnected || e.getClientRects().length === 0;
  const focused = () => {
    const from = w.cur.isConnected ? w.cur : (w.root.nodeType === 11 && w.root.isConnected ? w.root : doc.documentElement);
    const a = activeIn(from);
    return a || doc.hasFocus() ? a : focusedElsewhere();
  };
  // Elements a character key acts on by itself (typing, a choice, media,
  // another document's keys).
  const typedInto = 'input, select, textarea, iframe, frame, object, embed, audio, video, [contenteditable]';
  // A character key whose focus the page moved to an element that takes
  // no text (a suggestion it focuses, a link or a plain element) reaches
  // the page's own handling, which may hand the focus back to the field:
  // whether the character goes on is seen where it would go in, and the
  // field is judged by what it holds. Not where nothing has the focus: a
  // key on the page itself could set off the page's shortcuts.
  w.later = (e) => {
    if (w.left || e.type !== 'keydown' || String(e.key).length !== 1 || e.key === ' ') return false;
    const a = focused();
    return !!a && a !== w.cur && !a.matches(typedInto) && !a.isContentEditable;
  };
  w.focused = focused;
  // Drawn anew: the same field again (its name, or the text it took), not
  // another field drawn in its place.
  w.drawnAnew = (a) => editable.call(a, types) && w.gone(w.cur) && a.ownerDocument === doc && samePlace(a) &&
    (describe(a).name === w.name || (valueOf(a) !== '' && valueOf(a) === valueOf(w.cur)));
  w.check = () => {
    if (w.left) return false;
    const a = focused();
    if (a === w.cur) { w.place = placeOf(a); return true; }
    if (a && editable.call(a, types) && !w.changed.some(([e]) => e === a)) {
      if (w.drawnAnew(a)) {
        w.changed.push([a, String(orig)]);
        w.cur = a;
        w.drawn = true;
        return true;
      }
      if (a.localName === 'input' && w.cur.localName === 'input' && a.getRootNode() === w.cur.getRootNode() &&
          a.value === '' && (full(w.cur) || !apart(w.cur, a))) {
        w.changed.push([a, a.value]);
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
}
