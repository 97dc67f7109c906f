// The row the element `this` sits in (row_reading.js) and the text it reads,
// uncut; "" when there is no row. `rows`: the limits of the reading,
// {"levels": ancestors looked at, "bytes": characters read}; `shown`: true
// for the text as a person reads it (shownOf); `self`: true for the text of
// `this` itself, read as a row's is (a picture's own alt text first). Reads
// only.

function (rows, shown, self) {
  'use strict';
  
include('tree/row_reading.js')

  const row = self === true ? this : rowOf(this);
  if (!row) return '';
  if (shown === true) return shownOf(row);
  const alt = self === true && tagOf(row) === 'img' ? String(row.getAttribute('alt') || '') : '';
  return ' ' + alt + ' ' + textOf(row);
}
