// The shape of the editable area `this` outside its part `part`: each
// element's name and each text, in order, with what the part holds left
// out (the part itself stays), so that a change anywhere else in the area
// shows; zero-width spaces an editor puts in to hold its caret are none.
// false when `part` no longer lies in the area, null when the area is too
// large to tell. Changes nothing; returns a string.

function (part) {
  'use strict';
  if (!part || part === this || !this.contains(part)) return false;
  let out = '', left = 20000;
  const walk = (n) => {
    for (let c = n.firstChild; c && left > 0; c = c.nextSibling, left--) {
      if (c.nodeType === 3) {
        out += c.data.replace(/[\u200b\ufeff]/g, '');
      } else if (c.nodeType === 1) {
        out += '<' + c.localName + '>';
        if (c !== part) walk(c);
        out += '</>';
      }
    }
  };
  walk(this);
  return left > 0 ? out : null;
}
