// The item the element `this` stands for (row_reading.js): the box `levels`
// boxes above it, as the scan found it, and the text it reads, uncut; ""
// when there is none. `rows`: the limits of the reading, {"levels": boxes
// looked at most}; `shown`: true for the text as a person reads it
// (shownOf); `self`: true for the text of `this` itself, read as an item's
// is (a picture's own alt text first). Reads only.

function (rows, shown, self, levels) {
  'use strict';
  
include('tree/row_reading.js')

  const row = self === true ? this : rowOf(this, Math.min(Number(levels) || 0, rows.levels));
  if (!row) return '';
  if (shown === true) return shownOf(row);
  const alt = self === true && tagOf(row) === 'img' ? String(row.getAttribute('alt') || '') : '';
  return ' ' + alt + ' ' + textOf(row);
}
