// Whether a press on the element `this` reaches `t` (a node of the same
// world). "yes": `this` is t or inside it (through shadow roots of both
// modes), inside one of t's labels, inside the control of t when t is a label
// (also with `strict`), or the list box showing t when t is an option; with
// `strict`, nothing between `this` and t (or its label) acts on its own (a
// link, a button, a field). "inside": `this` is a box t sits in (t is clipped
// away there). "no": anything else, or `this` lies in another document than t
// (a frame above t's). A range input clipped to nothing is reached through
// the box the page draws it by: the nearest element around it (below the
// body) with a box that holds other elements with a box and no other
// control. Reads only; returns one of the three strings.

function (t, strict) {
  'use strict';
  const up = (n) => { const p = n.parentNode; return p && p.nodeType === 11 ? (p.host || null) : p; };
  const within = (n, a) => { for (let i = 0; n && i < 4096; i++, n = up(n)) if (n === a) return true; return false; };
  const target = t.nodeType === 1 ? t : up(t);
  if (!target || this.ownerDocument !== target.ownerDocument) return 'no';
  const acting = 'a[href], area[href], button, input, select, textarea, summary, [contenteditable=""], ' +
      '[contenteditable="true"], [role="button"], [role="link"], [role="checkbox"], [role="radio"], ' +
      '[role="switch"], [role="textbox"], [role="searchbox"], [role="combobox"], [role="menuitem"], ' +
      '[role="tab"], [role="option"], [role="slider"]';
  const plain = (from, to) => {
    for (let n = from, i = 0; n && n !== to && i < 4096; n = up(n), i++)
      if (n.nodeType === 1 && n.matches(acting)) return false;
    return true;
  };
  // The control of a label is the label's own, drawn or not (a checkbox
  // laid unseen over the picture of one).
  if (target.localName === 'label' && target.control && within(this, target.control)) return 'yes';
  if (within(this, target)) return !strict || plain(this, target) ? 'yes' : 'no';
  for (const l of (target.labels || [])) if (within(this, l)) return !strict || plain(this, l) ? 'yes' : 'no';
  const drawnBox = () => {
    if (target.localName !== 'input' || target.type !== 'range') return null;
    // Clipped to nothing by itself or by the boxes it sits in.
    let unseen = false;
    for (let e = target, level = 0; e && level < 4 && !unseen; e = e.parentElement, level++) {
      const r = e.getBoundingClientRect(), style = getComputedStyle(e);
      const thin = r.width < 2 || r.height < 2;
      unseen = style.clip !== 'auto' || style.clipPath !== 'none' ||
          (thin && (e === target || style.overflow !== 'visible'));
    }
    if (!unseen) return null;
    const controls = acting + ', [contenteditable]:not([contenteditable="false"])';
    const stop = (e) => /^[0-9]+$/.test((e.getAttribute('tabindex') || '').trim());
    let a = target.parentElement;
    for (let level = 0; a && level < 4; level++, a = a.parentElement) {
      if (a === a.ownerDocument.body || a === a.ownerDocument.documentElement) return null;
      const box = a.getBoundingClientRect();
      if (box.width < 1 || box.height < 1) continue;
      const inside = a.querySelectorAll('*');
      if (inside.length > 256) return null;
      let drawn = false;
      for (const e of inside) {
        if (e === target || target.contains(e)) continue;
        if ((e.matches(controls) && !(e.localName === 'input' && e.type === 'hidden')) || stop(e)) return null;
        const r = e.getBoundingClientRect();
        drawn = drawn || (r.width > 0 && r.height > 0);
      }
      if (drawn) return a;
    }
    return null;
  };
  const box = drawnBox();
  if (box && within(this, box)) return !strict || plain(this, box) ? 'yes' : 'no';
  if ((target.localName === 'option' || target.localName === 'optgroup') && this === target.closest('select'))
    return 'yes';
  return within(target, this) ? 'inside' : 'no';
}
