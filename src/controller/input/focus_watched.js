// The focus watch (watch_focus.js) of the document of `this` (`look`:
// looking where the focus is now): what it saw, {"left", "to": {"what",
// "name"} or null, "typed", "drawn", "boxes": what each box the text went
// into holds}; null without one. `end`: the watch ends; `undo`: once the
// focus left, the watch ends and every field the text went into holds what
// it held before, set as a user's edit sets it.

function (end, undo, look) {
  'use strict';
  const valueOf = include('controller/input/value_of.js');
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
}
