// The shape of the editable area `this` outside its part `part`: each
// element's name and each text, in order, with what the part holds left
// out (the part itself stays), so that a change anywhere else in the area
// shows; zero-width spaces an editor puts in to hold its caret are none.
// What the part holds from its first block on (a list nested in a list
// item) is not its own text and stays in; so does each element of an
// island the user cannot edit (contenteditable=false), though not its text,
// which its page may change itself (a clock, a saved note).
// false when `part` no longer lies in the area, null when the area is too
// large to tell. Changes nothing; returns a string.

function (part) {
  'use strict';
  if (!part || part === this || !this.contains(part)) return false;
  const blocks = ['ul', 'ol', 'dl', 'table', 'p', 'div', 'blockquote', 'pre', 'li', 'h1', 'h2', 'h3', 'h4', 'h5',
                  'h6', 'figure', 'hr'];
  let out = '', left = 20000;
  const walk = (n, text) => {
    let c = n.firstChild;
    if (n === part) while (c && !(c.nodeType === 1 && blocks.includes(c.localName))) c = c.nextSibling;
    for (; c && left > 0; c = c.nextSibling, left--) {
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
