// On the element `this` a text went into, once the page moved the focus on
// from box to box: the boxes the focus watch (watch_focus.js) of its
// document let the text go into, {"values": what each holds, "limits":
// each one's length limit (0 for none), "one": whether each box is the
// next box of the same value as the one before it, the text in (see
// same_value.js)}; null without a watch or with one box. `refuse`: the
// boxes are two values after all: the watch counts the focus as lost to
// where it is now past the boxes, else to the second box, so that what
// the text went into is put back. Otherwise
// the boxes are kept for the read once the page settled (row_values.js).

function (refuse) {
  'use strict';
  const same = include('controller/input/same_value.js');
  const valueOf = include('controller/input/value_of.js');
  const watches = globalThis.__quorvelFocusWatch;
  const w = watches && watches.get(this.ownerDocument);
  if (!w || w.boxes.length < 2) return null;
  const run = w.boxes;
  if (refuse) {
    // Where the focus went past the boxes, a next key would go; else it
    // counts as lost to the second box.
    const a = w.focused();
    if (!w.left && a && a !== w.cur && !run.includes(a)) w.check();
    if (!w.left) {
      w.left = true;
      w.typed = valueOf(w.cur);
      w.to = w.describe(run[1]);
    }
    return null;
  }
  const runs = globalThis.__quorvelBoxRuns || (globalThis.__quorvelBoxRuns = new WeakMap());
  runs.set(this, run.slice());
  return {values: run.map((f) => String(f.value)), limits: run.map((f) => (f.maxLength > 0 ? f.maxLength : 0)),
          one: run.every((f, i) => i === 0 || same(run[i - 1], f, true))};
}
