// Whether the element `n` draws fewer lines than it holds: a block among
// its lines marks lines left out (an empty block with a height beside
// lines), or the space reserved above its first line or below its last one
// in the box that scrolls them is more than half a line. A field, or an
// element that draws all its lines, costs a few look-ups; nothing is
// scrolled or changed. Returns a boolean.

function (n) {
  'use strict';

include('controller/input/editor_layout.js')

  if (!n || n.nodeType !== 1 || n.localName === 'input' || n.localName === 'textarea' || !n.firstElementChild)
    return false;
  const marks = n.querySelectorAll(':empty');
  for (let i = 0; i < marks.length && i < 256; i++) {
    const e = marks[i], p = e.parentElement;
    if (!p || emptyKinds.includes(e.localName) || e.closest(hidden)) continue;
    const s = styleOf(e);
    if (!isBlock(s) || !inFlow(s) || !canMark(e)) continue;
    if (p.textContent !== '' || p.querySelector('br')) return true;
  }
  // The block of the first (last) text shown in `n`.
  const edge = (last) => {
    const w = n.ownerDocument.createTreeWalker(n, 5, {acceptNode: (x) => {
      if (x.nodeType === 3) return /\S/.test(x.data) ? 1 : 3;
      if (x.getAttribute('aria-hidden') === 'true' ||
          ['textarea', 'input', 'select', 'script', 'style', 'template'].includes(x.localName)) return 2;
      const s = styleOf(x);
      return s.display === 'none' || !inFlow(s) || s.visibility !== 'visible' ? 2 : 3;
    }});
    const t = last ? w.lastChild() : w.nextNode();
    for (let e = t && t.parentElement, i = 0; e && i < 64; e = e.parentElement, i++) {
      if (e === n) return null;
      if (isBlock(styleOf(e))) return e;
    }
    return null;
  };
  const first = edge(false), last = edge(true);
  if (!first || !last) return false;
  const s = scrollerOf(first);
  return leftOut(first, s, false) || leftOut(last, s, true);
}
