// The row the element `this` sits in (row_reading.js) and the text it reads,
// uncut; "" when there is no row. `rows`: the limits of the reading,
// {"levels": ancestors looked at, "bytes": characters read}. Reads only.

function (rows) {
  'use strict';
  
include('tree/row_reading.js')

  const row = rowOf(this);
  return row ? textOf(row) : '';
}
