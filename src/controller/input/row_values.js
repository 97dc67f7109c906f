// On the element `this` a text went on from (`run`: how many fields): what
// the first `run` text fields of its tree from it on hold, an array of
// strings. Changes nothing. `types`: the input types that take text
// (row_from.js).

function (types, run) {
  'use strict';
  const rowFrom = include('controller/input/row_from.js');
  return rowFrom(types, this).slice(0, run).map((f) => f.value);
}
