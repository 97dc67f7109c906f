// On the element `this` a text went on from (`run`: how many fields): what
// the boxes it went into hold (kept by box_run.js), else the first `run`
// text fields of its tree from it on, an array of strings. Changes
// nothing. `types`: the input types that take text (row_from.js).

function (types, run) {
  'use strict';
  const rowFrom = include('controller/input/row_from.js');
  const kept = globalThis.__quorvelBoxRuns && globalThis.__quorvelBoxRuns.get(this);
  return (kept && kept.length === run ? kept : rowFrom(types, this).slice(0, run)).map((f) => f.value);
}
