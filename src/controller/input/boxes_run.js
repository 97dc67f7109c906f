// On the element `this` a text went into, once the page moved the focus on
// to a later text field of its tree: {"values": what the fields from it to
// the focused one hold, the focused one last, "go": whether the focused
// field is empty and the one before it full at its length limit, or says
// nothing of itself that tells it apart from that one (boxes_apart.js)};
// null when the focus is elsewhere.
// Changes nothing. `types`: the input types that take text (row_from.js).

function (types) {
  'use strict';
  const apart = include('controller/input/boxes_apart.js');
  const activeIn = include('controller/input/active_in.js');
  const rowFrom = include('controller/input/row_from.js');
  const full = include('controller/input/box_full.js');
  const a = activeIn(this), row = rowFrom(types, this), i = row.indexOf(a);
  if (i <= 0) return null;
  return {values: row.slice(0, i + 1).map((f) => f.value), go: a.value === '' && (full(row[i - 1]) || !apart(row[i - 1], a))};
}
