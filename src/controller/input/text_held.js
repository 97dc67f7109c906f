// What the element `this` holds, as the read-back reads it (value_of.js).
// Changes nothing; returns a string.

function () {
  'use strict';
  return (include('controller/input/value_of.js'))(this);
}
