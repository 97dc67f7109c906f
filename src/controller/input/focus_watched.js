// The focus watch (watch_focus.js) of the document of `this`: what it saw,
// {"left", "to": {"what", "name"} or null, "typed", "drawn", "boxes": what
// each box the text went into holds, "split": whether the focus counts as
// left because those boxes are two values (box_run.js)}; null without one. `look`: where the
// focus is now is looked at, as where a next key would go (1: the text did
// not all go in), or (2: it all went in) only where the element there
// changed while the keys went in; then a field that changed and holds what
// the text `text` lacks in the field typed into counts as where the focus
// went too. `end`: the watch ends (and is kept for focus_away.js); `undo`:
// once the focus left, the watch ends and every field the text went into
// or that changed since the watch was set holds what it held before, set as
// a user's edit sets it. `look` 3: the keys reached a document the watch
// does not see (a frame of another renderer or origin): the focus counts
// as left, to what has it in this page. With `look` 2, the focus on a frame
// the watch cannot enter while the field holds only a beginning of `text`
// counts as where it went too.

function (end, undo, look, text) {
  'use strict';
  const valueOf = include('controller/input/value_of.js');
  const putBack = include('controller/input/put_back.js');
  const watches = globalThis.__quorvelFocusWatch;
  const w = watches && watches.get(this.ownerDocument);
  if (!w) return null;
  const changed = (e) => w.before.has(e) && e.value !== w.before.get(e);
  // A field the page drew anew after the last key: the text is read where
  // it went.
  if (look === 3 && !w.left) {
    // The keys went elsewhere (a frame of another renderer or origin):
    // where the focus is in this page names it, when not on the field.
    w.left = true;
    w.typed = valueOf(w.cur);
    const a = w.focused();
    if (a && a !== w.cur) w.to = w.describe(a);
  } else if (!w.left && (look === 1 || w.gone(w.cur))) {
    w.check();
  } else if (!w.left && look === 2) {
    const a = w.focused();
    const own = valueOf(w.cur), t = String(text);
    // The focus on a frame whose document this watch cannot enter, the
    // field holding only a beginning of the text: the keys after it went
    // into that frame.
    const framed = !!a && (a.localName === 'iframe' || a.localName === 'frame') && own.length < t.length &&
      t.startsWith(own);
    if (a && a !== w.cur && (changed(a) || framed)) w.check();
    // Keys a page carried past the watch into another field, the focus
    // back on the field since: that field holds what the text lacks here.
    const lacks = (t.startsWith(own) ? t.slice(own.length) : t).trim();
    for (const e of w.before.keys()) {
      if (w.left || !lacks) break;
      if (e !== w.cur && !w.boxes.includes(e) && changed(e) && String(e.value).includes(lacks)) {
        w.left = true;
        w.typed = own;
        w.to = w.describe(e);
      }
    }
  }
  const back = !!undo && w.left;
  if (end || back) {
    w.off();
    // What the text went into, for the look before an Enter (focus_away.js).
    const ended = globalThis.__quorvelTypedInto || (globalThis.__quorvelTypedInto = new WeakMap());
    ended.set(this.ownerDocument, w);
  }
  if (back) {
    const olds = new Map(w.before);
    for (const [e, old] of w.changed) olds.set(e, old);
    for (const [e, old] of olds) putBack(e, old);
  }
  return {left: w.left, to: w.to, typed: w.typed, drawn: w.drawn, boxes: w.boxes.map((e) => valueOf(e)),
          split: !!w.split};
}
