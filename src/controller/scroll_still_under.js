// Leaves out of the planned reading (__quorvelScrollWatch, kept by
// scroll_surface.js in the document object of `this`) the elements at the
// wheel's point that move on their own (a page script animating them frame by
// frame, a hover effect the pointer set off): they are read again once the
// page drew twice (at most 200 ms) and marked as not still. No arguments.
// Returns false when there is no planned reading, else a promise resolving to
// true.

function () {
  'use strict';
  const doc = this.nodeType === 9 ? this : this.ownerDocument;
  const win = doc && doc.defaultView;
  const w = doc && doc.__quorvelScrollWatch;
  if (!win || !w || !Array.isArray(w.spots)) return false;
  return new Promise((done) => {
    const check = () => {
      w.under.forEach((el, i) => {
        const was = w.spots[i];
        if (!w.still[i] || !was) return;
        const r = el.getBoundingClientRect();
        if (Math.abs(r.left - was[0]) >= 0.5 || Math.abs(r.top - was[1]) >= 0.5 || el.scrollLeft !== was[2] ||
            el.scrollTop !== was[3]) {
          w.still[i] = false;
        }
      });
      done(true);
    };
    const late = win.setTimeout(check, 200);
    win.requestAnimationFrame(() => win.requestAnimationFrame(() => { win.clearTimeout(late); check(); }));
  });
}
