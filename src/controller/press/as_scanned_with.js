// as_scanned.js on the element `this` (`role`, `name`, `limits`, `levels`), then the
// function the caller writes in for $ALSO, with `arg` as its one argument, in
// the same call. Returns {"scanned": the first's answer, "also": the
// second's, null when it threw}; changes what the second changes.

function (role, name, limits, levels, arg) {
  'use strict';
  const scanned = (include('controller/press/as_scanned.js')).call(this, role, name, limits, levels);
  let also = null;
  try {
    also = ($ALSO).call(this, arg);
  } catch (e) {}
  return {scanned, also};
}
