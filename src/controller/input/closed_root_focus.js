// The element focused inside the closed shadow root `this` (active_in.js:
// followed into the open roots and frames below it), or null. Changes
// nothing.

function () {
  'use strict';
  const activeIn = include('controller/input/active_in.js');
  return this.activeElement ? activeIn(this.activeElement) : null;
}
