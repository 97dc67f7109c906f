// On the element `this` a text went into, once the page moved the focus on
// to a later text field of its tree: {"values": what the fields from it to
// the focused one hold, the focused one last, "go": whether the focused
// field is the next box of the same value as the one before it
// (same_value.js) and is empty, or the row is typed anew from its first
// box}; null when the focus is elsewhere. Changes nothing. `types`: the
// input types that take text (row_from.js).

function (types) {
  'use strict';
  const same = include('controller/input/same_value.js');
  const activeIn = include('controller/input/active_in.js');
  const rowFrom = include('controller/input/row_from.js');
  const a = activeIn(this), row = rowFrom(types, this), i = row.indexOf(a);
  if (i <= 0) return null;
  const texts = types.typed;
  const all = Array.from(this.getRootNode().querySelectorAll('input'))
      .filter((f) => texts.includes(String(f.type || 'text').toLowerCase()) && !f.disabled && !f.readOnly);
  const k = all.indexOf(this);
  const first = k <= 0 || !same(all[k - 1], this, 'row');
  let go = same(row[i - 1], a);
  if (go && a.value !== '') go = first && row.slice(1, i + 1).every((f, j) => same(row[j], f));
  return {values: row.slice(0, i + 1).map((f) => f.value), go};
}
