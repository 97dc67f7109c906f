// Not a function: statements that the editor reads (undrawn_lines.js,
// editor_read.js) start with. They define, changing nothing in the page,
// where an element's drawn lines lie in its scroller's content and the
// space reserved around them: `hidden`, `styleOf`, `inFlow`, `isBlock`,
// `up`, `px`, `emptyKinds`, `canMark`, `isPage`, `scrollerOf`, `reserved`
// and `leftOut`.

  const hidden = '[aria-hidden="true"]';
  const styleOf = (e) => (e.ownerDocument.defaultView || window).getComputedStyle(e);
  const inFlow = (s) => s.position !== 'absolute' && s.position !== 'fixed';
  const isBlock = (s) => s.display !== 'none' && !s.display.startsWith('inline') && s.display !== 'contents';
  const up = (e) => { const p = e.parentNode; return p && p.nodeType === 11 ? (p.host || null) : p; };
  const px = (v) => parseFloat(v) || 0;
  // An empty block that may stand for lines left out: none that is empty
  // by its kind (a rule, an image, a control).
  const emptyKinds = ['hr', 'img', 'br', 'wbr', 'input', 'textarea', 'select', 'video', 'audio', 'canvas', 'iframe',
                      'embed', 'object', 'svg', 'picture', 'meter', 'progress'];
  const canMark = (e) => !e.firstChild && !emptyKinds.includes(e.localName) && e.getBoundingClientRect().height >= 1;
  const isPage = (s) => { const d = s.ownerDocument; return s === d.scrollingElement || s === d.documentElement || s === d.body; };
  // The nearest box around `e` that scrolls its content up and down, else
  // the page.
  const scrollerOf = (e) => {
    const d = e.ownerDocument;
    for (let p = up(e), i = 0; p && p.nodeType === 1 && i < 256 && !isPage(p); p = up(p), i++) {
      const s = styleOf(p);
      if (['auto', 'scroll', 'overlay'].includes(s.overflowY) && p.scrollHeight > p.clientHeight + 1) return p;
    }
    return d.scrollingElement || d.documentElement;
  };
  // The space the boxes between `c` and its scroller `s` hold above `c`
  // (below it, `down`) that neither their padding nor a box beside `c`
  // takes: where an editor keeps the height of the lines it left out.
  const reserved = (c, s, down) => {
    let sum = 0;
    for (let x = c, i = 0; i < 64; i++) {
      const p = up(x);
      if (!p || p.nodeType !== 1 || p === s) break;
      const ps = styleOf(p), pr = p.getBoundingClientRect(), xs = styleOf(x), xr = x.getBoundingClientRect();
      let edge = down ? pr.bottom - px(ps.borderBottomWidth) - px(ps.paddingBottom)
                      : pr.top + px(ps.borderTopWidth) + px(ps.paddingTop);
      for (let b = down ? x.nextElementSibling : x.previousElementSibling, k = 0; b && k < 64;
           b = down ? b.nextElementSibling : b.previousElementSibling, k++) {
        const bs = styleOf(b);
        if (bs.display === 'none' || !inFlow(bs)) continue;
        const br = b.getBoundingClientRect();
        if (down && br.top >= xr.bottom - 0.5) edge = Math.min(edge, br.top - px(bs.marginTop));
        if (!down && br.bottom <= xr.top + 0.5) edge = Math.max(edge, br.bottom + px(bs.marginBottom));
      }
      const gap = down ? edge - xr.bottom - px(xs.marginBottom) : xr.top - px(xs.marginTop) - edge;
      if (gap > 0) sum += gap;
      x = p;
    }
    return sum;
  };
  // Whether lines are left out above the line block `c` (below it, `down`).
  const leftOut = (c, s, down) => {
    if (isPage(s)) return false;
    const h = Math.max(4, c.getBoundingClientRect().height);
    return reserved(c, s, down) > h / 2;
  };
