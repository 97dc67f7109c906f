// Whether the node `n` is `a` or lies inside it, through shadow roots and
// the frames the page's scripts may enter. Changes nothing.

function (n, a) {
  'use strict';
  for (let i = 0; n && i < 4096; i++) {
    if (n === a) return true;
    const p = n.parentNode;
    if (n.nodeType === 9) {
      let f = null;
      try { f = n.defaultView && n.defaultView.frameElement; } catch (e) {}
      n = f;
    } else {
      n = p && p.nodeType === 11 ? (p.host || null) : p;
    }
  }
  return false;
}
