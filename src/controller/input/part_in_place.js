// The element the page put in the place of the part `part` of the editable
// area `this` when it drew the area anew while the text went in (an editor
// that keeps its lines itself and draws each line anew on a key): where
// `part` no longer lies in the area, the element at the same place in it,
// found by going down from the area by `path`, the part's place among its
// parent's elements at each step as it was before the typing. Each element
// around the part that stayed in the area must lie on that way down (it
// kept its place). null where the part still lies in the area or nothing
// stands in its place. Changes nothing.

function (part, path) {
  'use strict';
  if (!part || !Array.isArray(path) || path.length === 0 || this.contains(part)) return null;
  const way = new Set();
  let at = this;
  for (const i of path) {
    at = Number.isInteger(i) ? at.children[i] : null;
    if (!at) return null;
    way.add(at);
  }
  for (let up = part.parentElement; up; up = up.parentElement)
    if (this.contains(up) && up !== this && !way.has(up)) return null;
  return at;
}
