// Counts the input events the element `this` gets from the moment it is
// called with `start` true (a listener set on it once, the count kept on
// it); called with false, the answer is how many came. Returns the count.

function (start) {
  'use strict';
  const el = this;
  if (!el.__typedInputs) {
    const seen = {count: 0};
    el.__typedInputs = seen;
    el.addEventListener('input', () => { seen.count += 1; }, true);
  }
  if (start) el.__typedInputs.count = 0;
  return el.__typedInputs.count;
}
