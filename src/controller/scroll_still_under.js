// Leaves out of the planned reading (__quorvelScrollWatch, kept by
// scroll_surface.js in the document object of `this`) the elements at the
// wheel's point that the pointer set moving as it came (a hover effect): read
// again now, those that moved, or that an animation now moves (a hover
// transition), are marked as not still. No arguments. Returns false when
// there is no planned reading, else true.

function () {
  'use strict';
  const doc = this.nodeType === 9 ? this : this.ownerDocument;
  const w = doc && doc.__quorvelScrollWatch;
  if (!w || !Array.isArray(w.spots)) return false;
  const animated = new Set();
  for (const d of new Set(w.under.map((el) => el.ownerDocument))) {
    if (!d || typeof d.getAnimations !== 'function') continue;
    for (const a of d.getAnimations()) {
      const target = a.effect && a.effect.target;
      if (target && a.playState === 'running') animated.add(target);
    }
  }
  const up = (n) => {
    if (n.assignedSlot) return n.assignedSlot;
    const p = n.parentNode;
    return p && p.nodeType === 11 ? (p.host || null) : (p && p.nodeType === 1 ? p : null);
  };
  w.under.forEach((el, i) => {
    const was = w.spots[i];
    if (!w.still[i] || !was) return;
    for (let a = el, k = 0; a && k < 4096; a = up(a), k++) {
      if (animated.has(a)) {
        w.still[i] = false;
        return;
      }
    }
    const r = el.getBoundingClientRect();
    if (Math.abs(r.left - was[0]) >= 0.5 || Math.abs(r.top - was[1]) >= 0.5 || el.scrollLeft !== was[2] ||
        el.scrollTop !== was[3]) {
      w.still[i] = false;
    }
  });
  return true;
}
