// The shape of the editable area `this` outside its part `part`: each
// element's name and each text, in order, with the part's own text
// (part_range.js) left out (the part itself stays), so that a change
// anywhere else in the area shows; zero-width spaces an editor puts in to
// hold its caret are none. What the part holds from its first block on (a
// list nested in a list item) is not its own text and stays in, as do the
// islands at its ends; so does each element of an island the user cannot
// edit (contenteditable=false), though not its text, which its page may
// change itself (a clock, a saved note).
// The first `more` elements right after the part, beside it, are left out
// whole (the blocks the page made of the lines typed into the part).
// false when `part` no longer lies in the area, null when the area is too
// large to tell. Changes nothing; returns a string.

function (part, more) {
  'use strict';
  const partRange = include('controller/input/part_range.js');
  if (!part || part === this || !this.contains(part)) return false;
  let out = '', left = 20000;
  const made = new Set();
  for (let c = part.nextElementSibling, i = 0; c && i < (more || 0); c = c.nextElementSibling, i++) made.add(c);
  const mine = partRange.call(part);
  const walk = (n, text) => {
    const own = n === mine[0] ? mine.slice(1) : [0, 0];
    let i = 0;
    for (let c = n.firstChild; c && left > 0; c = c.nextSibling, left--, i++) {
      if ((i >= own[0] && i < own[1]) || made.has(c)) continue;
      if (c.nodeType === 3) {
        if (text) out += c.data.replace(/[\u200b\ufeff]/g, '');
      } else if (c.nodeType === 1) {
        out += '<' + c.localName + '>';
        walk(c, text && c.isContentEditable);
        out += '</>';
      }
    }
  };
  walk(this, true);
  return left > 0 ? out : null;
}
