// The part's own text within the element `this` of an editable area, as
// [first, end) child indices of `this`: its children from the first on,
// without the islands the user cannot edit (contenteditable=false: a
// checklist's box) at its start and its end, and ending before its first
// child laid out as a block of its own (a nested list, the next line); a
// part with a "contenteditable" of its own (a code editor's root inside a
// larger area) owns all its children, its lines too. Changes nothing.

function () {
  'use strict';
  const view = this.ownerDocument.defaultView || window;
  const kids = this.childNodes, island = (c) => c.nodeType === 1 && !c.isContentEditable;
  const whole = this.hasAttribute('contenteditable');
  let end = whole ? kids.length : 0;
  for (; !whole && end < kids.length && end < 20000; end++) {
    const c = kids[end];
    if (c.nodeType !== 1) continue;
    const d = view.getComputedStyle(c).display;
    if (d !== 'none' && d !== 'contents' && !d.startsWith('inline')) break;
  }
  let first = 0;
  while (first < end && island(kids[first])) first++;
  while (end > first && island(kids[end - 1])) end--;
  return [first, end];
}
