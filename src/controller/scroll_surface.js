// Where an element's surface stands, read on the node `this` (an element, or
// a document for the page itself) in an isolated world of its frame.
// Arguments: `axis` ('x' or 'y'), `plan` (true for the look before the
// wheel), `sign` (-1 up or left, 1 down or right). Returns null when the node
// has no window, else {"pos": the scroll positions of every box around the
// node that scrolls, out to the document's own (for the page itself, of every
// box around what lies in the middle of its viewport, in the frames this world
// can read there too), "under": where the elements at the wheel's point lie
// and how far they are scrolled (null when unknown), "ext": the scroll size of
// the surface the wheel moves on `axis`, "framed": whether the document is a
// frame's}. A planned look keeps the boxes and elements it read, in this
// world's own document object (__quorvelScrollWatch), and the looks after it
// read the same ones again: what moved under the wheel is seen to move, however
// the page moved it (scrolling, or placing things itself). With `plan`, also
// where the wheel turns, in the frame's viewport ("point": the middle of what
// shows of the node, or of its surface when that hides it; null when neither
// shows), "rect": the first box of the node that point is placed by (kept for
// the mapping into the page, as __quorvelScrollRef), and "amount": three
// quarters of the surface's visible size on the axis (null for the page's own
// document), and "room": how far the first of the boxes around the node (out
// to the document's own) that can still move the way the wheel turns can move
// so; 0 when none can; "blind": for the page, whether a frame this world
// cannot read lies in the middle of its viewport. Changes nothing the page
// sees.

function (axis, plan, sign) {
  'use strict';
  const isDoc = this.nodeType === 9;
  const doc = isDoc ? this : this.ownerDocument;
  const win = doc && doc.defaultView;
  const root = doc && (doc.scrollingElement || doc.documentElement);
  if (!win || !root) return null;
  const up = (n) => {
    if (n.assignedSlot) return n.assignedSlot;
    const p = n.parentNode;
    return p && p.nodeType === 11 ? (p.host || null) : (p && p.nodeType === 1 ? p : null);
  };
  const style = (el) => (el.ownerDocument.defaultView || win).getComputedStyle(el);
  const scrolls = (el, cs, ax) => {
    if (!/^(auto|scroll|overlay)$/.test(ax === 'x' ? cs.overflowX : cs.overflowY)) return false;
    return ax === 'x' ? el.scrollWidth > el.clientWidth : el.scrollHeight > el.clientHeight;
  };
  const de = doc.documentElement;
  const vw = de.clientWidth, vh = de.clientHeight;
  // The elements at a point of a document's viewport, topmost first,
  // through open shadow roots.
  const at = (x, y, d = doc) => {
    const found = [];
    let scope = d;
    for (let depth = 0; scope && depth < 16 && found.length < 64; depth++) {
      const els = scope.elementsFromPoint(x, y);
      for (const el of els) if (found.length < 64 && !found.includes(el)) found.push(el);
      const top = els[0];
      scope = top && top.shadowRoot && top.shadowRoot !== scope ? top.shadowRoot : null;
    }
    return found;
  };
  // A look after the wheel leaves the watch for another after it.
  const kept = plan ? null : doc.__quorvelScrollWatch;
  if (plan) doc.__quorvelScrollWatch = null;
  // For the page itself: what lies in the middle of its viewport, followed
  // into the frames this world can read there (a full-size frame holding
  // the app); each level as [document, its topmost element there, the
  // elements there], the innermost first.
  const levels = [];
  let blind = false;
  if (isDoc && plan) {
    let d = doc, x = vw / 2, y = vh / 2;
    for (let depth = 0; d && depth < 8; depth++) {
      const els = at(x, y, d);
      levels.unshift([d, els[0] || null, els]);
      const top = els[0];
      let inner = null;
      try {
        inner = top && /^(IFRAME|FRAME)$/.test(top.tagName) ? top.contentDocument : null;
      } catch (e) {
        inner = null;
      }
      if (!inner || !inner.documentElement || !inner.defaultView) {
        // A frame whose document this world cannot read (another origin):
        // what the wheel moves there is not seen.
        blind = !!top && /^(IFRAME|FRAME)$/.test(top.tagName);
        break;
      }
      const r = top.getBoundingClientRect(), cs = style(top);
      x -= r.left + top.clientLeft + (parseFloat(cs.paddingLeft) || 0);
      y -= r.top + top.clientTop + (parseFloat(cs.paddingTop) || 0);
      d = inner;
    }
  } else {
    levels.push([doc, isDoc ? null : (this.nodeType === 1 ? this : up(this)), null]);
  }
  const rootOf = (d) => d.scrollingElement || d.documentElement;
  const chain = [];
  let surface = null;
  for (const [d, start] of levels) {
    const r = rootOf(d);
    for (let el = start, i = 0; el && i < 4096; el = up(el), i++) {
      if (el === r || el === d.documentElement || el === d.body) break;
      const cs = style(el);
      const x = scrolls(el, cs, 'x'), y = scrolls(el, cs, 'y');
      if (x || y) chain.push(el);
      if (!isDoc && !surface && (axis === 'x' ? x : y)) surface = el;
    }
    chain.push(r);
  }
  if (!surface) surface = root;
  // Where an element lies and how far it is scrolled; null for one that
  // an animation already moved (a spinner, a marquee) when the wheel was
  // planned.
  const spot = (el, still) => {
    if (!still) return null;
    const r = el.getBoundingClientRect();
    return [r.left, r.top, el.scrollLeft, el.scrollTop];
  };
  const watched = kept ? kept.chain : chain;
  const out = {pos: watched.map((el) => [el.scrollLeft, el.scrollTop]),
               under: kept ? kept.under.map((el, i) => spot(el, kept.still[i])) : null,
               ext: [surface.scrollWidth, surface.scrollHeight], framed: win !== win.top};
  if (!plan) return out;
  // What shows of an element: its box cut by every box around it that
  // clips, and by the viewport.
  const shown = (el) => {
    const r = el.getBoundingClientRect();
    const b = {l: r.left, t: r.top, r: r.right, b: r.bottom};
    let fixed = style(el).position === 'fixed';
    for (let a = up(el), i = 0; a && !fixed && i < 4096; a = up(a), i++) {
      if (a === de || a === doc.body) break;
      const cs = style(a);
      fixed = cs.position === 'fixed';
      if (cs.overflowX === 'visible' && cs.overflowY === 'visible') continue;
      const ar = a.getBoundingClientRect();
      const l = ar.left + a.clientLeft, t = ar.top + a.clientTop;
      if (cs.overflowX !== 'visible') { b.l = Math.max(b.l, l); b.r = Math.min(b.r, l + a.clientWidth); }
      if (cs.overflowY !== 'visible') { b.t = Math.max(b.t, t); b.b = Math.min(b.b, t + a.clientHeight); }
    }
    b.l = Math.max(b.l, 0); b.t = Math.max(b.t, 0); b.r = Math.min(b.r, vw); b.b = Math.min(b.b, vh);
    return b;
  };
  const seen = (b) => b.r - b.l >= 1 && b.b - b.t >= 1;
  const boxed = surface !== root;
  let ref = isDoc ? de : this;
  let b = isDoc ? {l: 0, t: 0, r: vw, b: vh} : shown(this);
  if (!seen(b)) {
    ref = boxed ? surface : de;
    b = boxed ? shown(surface) : {l: 0, t: 0, r: vw, b: vh};
  }
  if (ref.getClientRects().length === 0) ref = de;
  const first = ref.getClientRects()[0] || ref.getBoundingClientRect();
  // The ref's box is read by the caller through this world's own
  // document object, which the page does not see.
  doc.__quorvelScrollRef = ref;
  let amount = null;
  if (boxed) {
    const s = shown(surface);
    amount = 0.75 * Math.max(axis === 'x' ? s.r - s.l : s.b - s.t, 0);
  } else if (out.framed) {
    amount = 0.75 * (axis === 'x' ? vw : vh);
  }
  out.point = seen(b) ? [(b.l + b.r) / 2, (b.t + b.b) / 2] : null;
  out.blind = blind;
  const under = isDoc ? [].concat(...levels.map((l) => l[2])) : out.point ? at(out.point[0], out.point[1]) : [];
  const animated = new Set();
  for (const d of isDoc ? levels.map((l) => l[0]) : [doc]) {
    if (!under.length || typeof d.getAnimations !== 'function') continue;
    for (const a of d.getAnimations()) {
      const target = a.effect && a.effect.target;
      if (target && a.playState === 'running') animated.add(target);
    }
  }
  const still = under.map((el) => {
    for (let a = el, i = 0; a && i < 4096; a = up(a), i++) if (animated.has(a)) return false;
    return true;
  });
  out.under = under.map((el, i) => spot(el, still[i]));
  doc.__quorvelScrollWatch = {chain, under, still, spots: out.under, point: out.point};
  out.rect = [first.left, first.top, first.width, first.height];
  out.amount = amount;
  // The document's own box moves only where the page lets a user scroll it.
  const rootScrolls = (d) => {
    const value = (el) => (axis === 'x' ? style(el).overflowX : style(el).overflowY);
    let v = value(d.documentElement);
    if (v === 'visible' && d.body) v = value(d.body);
    return !/^(hidden|clip)$/.test(v);
  };
  const roomOf = (el) => {
    const d = el.ownerDocument;
    const isRoot = el === rootOf(d);
    if (isRoot ? !rootScrolls(d) : !scrolls(el, style(el), axis)) return 0;
    if (axis === 'y') {
      const most = el.scrollHeight - el.clientHeight;
      return sign < 0 ? el.scrollTop : most - el.scrollTop;
    }
    const most = el.scrollWidth - el.clientWidth;
    const rtl = style(isRoot ? d.documentElement : el).direction === 'rtl';
    const low = rtl ? -most : 0, high = rtl ? 0 : most;
    return sign < 0 ? el.scrollLeft - low : high - el.scrollLeft;
  };
  out.room = 0;
  for (const el of chain) {
    const room = roomOf(el);
    if (room >= 1) { out.room = room; break; }
  }
  return out;
}
