// On an element `this` a text went into: where the focused text field of
// its tree (the box the keys go into now) is full at its length limit, the
// page has up to `limit` milliseconds to move the focus on from it, as a
// page that moves on once a box fills does. Changes nothing; resolves to
// whether the focus moved off that box meanwhile (false at once where it
// is not full). The wait is an async function's own promise, whatever the
// page made of `Promise`.

function (limit) {
  'use strict';
  const activeIn = include('controller/input/active_in.js');
  const full = include('controller/input/box_full.js');
  const el = this, at = activeIn(el);
  if (!full(at)) return false;
  const view = el.ownerDocument.defaultView || window;
  return (async () => {
    const t0 = view.performance.now();
    while (activeIn(el) === at && view.performance.now() - t0 < limit)
      await {then: (r) => { view.setTimeout(r, 10); }};
    return activeIn(el) !== at;
  })();
}
