// The row the element `this` sits in (row_reading.js) and the text it reads,
// uncut; "" when there is no row. No arguments; reads only.

function () {
  'use strict';
  
include('tree/row_reading.js')

  const row = rowOf(this);
  return row ? textOf(row) : '';
}
