// The part's own text within the element `this` of an editable area, as
// [element, first, end], [first, end) being child indices of the element
// (`this`, or the block named below): its children from the first on,
// without the islands the user cannot edit (contenteditable=false: a
// checklist's box) at its start and its end, and ending before its first
// child laid out as a block of its own in the flow (a nested list, the
// next line); a
// part with a "contenteditable" of its own (a code editor's root inside a
// larger area) owns all its children, its lines too. A part whose first
// child is a block that holds text of its own (a list item's paragraph,
// drawn as a block of its own) has that text as its own, with nothing of
// its own before it: the answer is then that block's. Changes nothing.

function () {
  'use strict';
  const view = this.ownerDocument.defaultView || window;
  const own = (part) => {
    const kids = part.childNodes, island = (c) => c.nodeType === 1 && !c.isContentEditable;
    const whole = part.hasAttribute('contenteditable');
    let end = whole ? kids.length : 0;
    for (; !whole && end < kids.length && end < 20000; end++) {
      const c = kids[end];
      if (c.nodeType !== 1) continue;
      const st = view.getComputedStyle(c), d = st.display;
      // One taken out of the flow (Quill's bullet) starts no line.
      if (st.position === 'absolute' || st.position === 'fixed') continue;
      if (d !== 'none' && d !== 'contents' && !d.startsWith('inline')) break;
    }
    let first = 0;
    while (first < end && island(kids[first])) first++;
    while (end > first && island(kids[end - 1])) end--;
    return [part, first, end];
  };
  const mine = own(this);
  const next = this.childNodes[mine[2]];
  if (mine[1] !== 0 || mine[2] !== 0 || !next || next.nodeType !== 1 || !next.isContentEditable) return mine;
  const inner = own(next);
  const text = Array.prototype.slice.call(next.childNodes, inner[1], inner[2]).some((c) => /\S/.test(c.textContent));
  return text ? inner : mine;
}
