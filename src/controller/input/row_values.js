// On the element `this` a text went on from (`run`: how many fields): what
// the first `run` text fields of its tree from it on hold, an array of
// strings. Changes nothing. $TYPED_TEXT_TYPES is written in.

function (run) {
  'use strict';
  const rowFrom = include('controller/input/row_from.js');
  return rowFrom(this).slice(0, run).map((f) => f.value);
}
