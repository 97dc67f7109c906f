// Whether the element `this` is the element `a` or lies inside it
// (node_within.js). Changes nothing.

function (a) {
  'use strict';
  return (include('controller/input/node_within.js'))(this, a);
}
