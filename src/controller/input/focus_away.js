// On the element `this` a text went into, right before an Enter: once the
// page had a moment to act on the last key (a task of its own), what has
// the focus when the page moved it off the field and the boxes the text
// went into (as the ended focus watch of its document saw them): {"what",
// "name"}, both "" when nothing the page shows has it (the field let go of
// it, or a frame of another site took it); null while the focus is there,
// or without a watch. The wait is an async
// function's own promise, whatever the page made of `Promise`. Changes
// nothing.

function () {
  'use strict';
  const activeIn = include('controller/input/active_in.js');
  const el = this, view = el.ownerDocument.defaultView || window;
  const ended = globalThis.__quorvelTypedInto;
  const w = ended && ended.get(el.ownerDocument);
  return (async () => {
    await {then: (r) => view.setTimeout(r, 0)};
    if (!w) return null;
    const a = w.focused ? w.focused() : activeIn(el);
    if (a === el || a === w.cur || w.boxes.includes(a)) return null;
    // The field the page drew anew in its place after the last key, the
    // focus moved into it: Enter reaches the field still.
    if (a && w.drawnAnew(a)) return null;
    // Off to the page itself (the field let go of the focus) or to a frame
    // of another site: an Enter would not reach the field either.
    return a ? w.describe(a) : {what: '', name: ''};
  })();
}
