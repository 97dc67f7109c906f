// The element focused in the document of the field `this` (active_in.js),
// or null. Changes nothing.

function () {
  'use strict';
  return (include('controller/input/active_in.js'))(this);
}
