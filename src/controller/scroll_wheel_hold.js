// Holds back the default action of the next wheel in the frame of the node
// `this` (`on` true), or lifts that hold (`on` false), from this module's own
// world: the page's own handlers still get the wheel, but the browser neither
// scrolls nor swipes through the tab's history on it; so also in the frames
// this world can read at the point the last planned look chose
// (__quorvelScrollWatch), and not at all where a frame out of its reach lies
// there. Adds capturing wheel listeners to those windows and keeps them in
// this world's document object (__quorvelWheelHold). Returns false when it
// could not hold the wheel back, true once lifted; once armed, a promise that
// resolves to true when the page drew twice (at most 200 ms), so that the
// browser knows the wheel has to wait for the page's answer.

function (on) {
  'use strict';
  const doc = this.nodeType === 9 ? this : this.ownerDocument;
  const win = doc && doc.defaultView;
  if (!win) return false;
  const held = Array.isArray(doc.__quorvelWheelHold) ? doc.__quorvelWheelHold : [];
  for (const [w, fn] of held) w.removeEventListener('wheel', fn, true);
  doc.__quorvelWheelHold = null;
  if (!on) return true;
  const wins = [win];
  const watch = doc.__quorvelScrollWatch;
  const point = watch && Array.isArray(watch.point) ? watch.point : null;
  if (point) {
    let d = doc, x = point[0], y = point[1];
    for (let depth = 0; depth < 8; depth++) {
      const top = d.elementFromPoint(x, y);
      let inner = null;
      try {
        inner = top && /^(IFRAME|FRAME)$/.test(top.tagName) ? top.contentDocument : null;
      } catch (e) {
        inner = null;
      }
      // The wheel lands in a frame out of this world's reach: its default
      // cannot be held back there.
      if ((!inner || !inner.documentElement || !inner.defaultView) && top && /^(IFRAME|FRAME)$/.test(top.tagName)) {
        return false;
      }
      if (!inner || !inner.documentElement || !inner.defaultView) break;
      const r = top.getBoundingClientRect(), cs = d.defaultView.getComputedStyle(top);
      x -= r.left + top.clientLeft + (parseFloat(cs.paddingLeft) || 0);
      y -= r.top + top.clientTop + (parseFloat(cs.paddingTop) || 0);
      d = inner;
      wins.push(d.defaultView);
    }
  }
  // The default is held back once the page's own handlers had the wheel,
  // so that they see it as they see a user's (a handler may leave a wheel
  // someone already took): after the last of them on an element where
  // the page stopped its way, else at the window on its way back.
  const hold = (e) => {
    const w = e.currentTarget;
    if (e.cancelBubble) {
      e.preventDefault();
      return;
    }
    const last = (ev) => {
      if (ev.cancelBubble || ev.currentTarget === w) ev.preventDefault();
    };
    const path = e.composedPath().filter((node) => node !== w);
    for (const node of path) {
      node.addEventListener('wheel', last, {capture: true, passive: false});
      node.addEventListener('wheel', last, {passive: false});
    }
    w.addEventListener('wheel', last, {passive: false});
    w.setTimeout(() => {
      for (const node of path.concat([w])) {
        node.removeEventListener('wheel', last, true);
        node.removeEventListener('wheel', last, false);
      }
    }, 0);
  };
  doc.__quorvelWheelHold = wins.map((w) => [w, hold]);
  for (const w of wins) w.addEventListener('wheel', hold, {capture: true, passive: false, once: true});
  return new Promise((done) => {
    const late = win.setTimeout(() => done(true), 200);
    win.requestAnimationFrame(() => win.requestAnimationFrame(() => { win.clearTimeout(late); done(true); }));
  });
}
