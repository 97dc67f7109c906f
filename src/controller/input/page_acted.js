// On the select `this`, chosen with a watch of what the page shows anew
// (shown_anew.js, started by choose_option.js): how many ms after the
// watch began the page last changed what it shows, past elements it keeps
// changing on its own (a clock), 1e9 when it no longer shows the option
// chosen selected (it set the select back: it acted just now), null
// without a watch or a change. Changes nothing.

function () {
  'use strict';
  const watches = globalThis.__quorvelShownAnew;
  const w = watches && watches.get(this);
  if (!w) return null;
  if (w.picked && !w.picked.selected) return 1e9;
  w.take();
  // An element the page changed three times or more since the change is
  // changing on its own (a clock ticking).
  let last = null;
  for (const seen of w.times.values())
    if (seen.n < 3 && (last === null || seen.at > last)) last = seen.at;
  return last === null ? null : last - w.t0;
}
