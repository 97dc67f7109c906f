// On the element `this` a text went into, once the page moved the focus on
// from box to box: the boxes the focus watch (watch_focus.js) of its
// document let the text go into, {"values": what each holds, "limits":
// each one's length limit (0 for none), "before": what each held before
// the text, "moved_on": whether the page moved the focus off the last one
// too, "names": each one's name as the page gives it}; null without a
// watch or with one box. `refuse`: the boxes are two values after all: the
// watch counts them as split, so that what the text went into is put back
// (focus_watched.js) and the refusal is the boxes' own. Otherwise the boxes
// are kept for the read once the page settled (row_values.js).

function (refuse) {
  'use strict';
  const valueOf = include('controller/input/value_of.js');
  const watches = globalThis.__quorvelFocusWatch;
  const w = watches && watches.get(this.ownerDocument);
  if (!w || w.boxes.length < 2) return null;
  const run = w.boxes;
  if (refuse) {
    if (!w.left) {
      w.left = true;
      w.split = true;
      w.typed = valueOf(w.cur);
      w.to = w.describe(run[1]);
    }
    return null;
  }
  const runs = globalThis.__quorvelBoxRuns || (globalThis.__quorvelBoxRuns = new WeakMap());
  runs.set(this, run.slice());
  const olds = new Map(w.changed);
  const a = w.focused();
  return {values: run.map((f) => String(f.value)), limits: run.map((f) => (f.maxLength > 0 ? f.maxLength : 0)),
          before: run.map((f, i) => (i === 0 ? '' : String(olds.has(f) ? olds.get(f) : f.value))),
          moved_on: !!a && a !== w.cur, names: run.map((f) => w.describe(f).name)};
}
