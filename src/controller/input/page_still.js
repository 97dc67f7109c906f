// On the select `this`, chosen with a watch of what the page shows anew
// (shown_anew.js, started by choose_option.js): resolves once the page no
// longer shows the option chosen selected, or changed nothing it shows for
// `quiet` ms since the watch began or since its last change, or `limit` ms
// passed since the watch began; at once without a watch. Changes nothing.

function (quiet, limit) {
  'use strict';
  const watches = globalThis.__quorvelShownAnew;
  const w = watches && watches.get(this);
  if (!w) return Promise.resolve(null);
  const view = this.ownerDocument.defaultView || window;
  return new Promise((done) => {
    const look = () => {
      w.take();
      const now = view.performance.now();
      const still = now - Math.max(w.t0, w.last === null ? w.t0 : w.last);
      if ((w.picked && !w.picked.selected) || still >= quiet || now - w.t0 >= limit) return done(null);
      view.setTimeout(look, Math.min(25, quiet - still));
    };
    look();
  });
}
