// The other rows of the list the row around the element `this` stands in
// (rows of its tag beside it, as row_reading.js finds them) that hold an
// element of the tag of `this` where `this` sits in its own row (the same tags
// down from the row). `rows`: the limits of the reading, as row_texts.js
// takes them; `most`: the rows beside it looked at most. Reads only. Returns
// their texts, uncut, as row_texts.js reads them; [] when `this` sits in no
// row; null when there are more than `most` rows beside it.

function (rows, most) {
  'use strict';
  
include('tree/row_reading.js')

  const row = rowOf(this);
  if (!row || !row.parentNode || !row.parentNode.children) return [];
  const path = [];
  for (let el = this; el && el !== row; el = el.parentNode) path.unshift(tagOf(el));
  const peers = [];
  let seen = 0;
  for (const c of row.parentNode.children) {
    if (c === row || tagOf(c) !== tagOf(row) || !isRow(c)) continue;
    if (++seen > most) return null;
    let at = [c];
    for (const tag of path) at = at.flatMap((el) => Array.from(el.children).filter((k) => tagOf(k) === tag));
    if (at.length > 0) peers.push(textOf(c));
  }
  return peers;
}
