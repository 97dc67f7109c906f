// The page function $FUNCTION (written in) for a node the action found
// before a wait: called with the same `this` and arguments, it answers null,
// as for a node no longer found by its backend id, once the document of
// `this` (or of a node given to it) is no longer shown in a frame (the
// frame navigated or went); else what $FUNCTION answers.

function () {
  'use strict';
  const shown = (n) => !n || typeof n !== 'object' || !n.nodeType ||
      !!(n.nodeType === 9 ? n : n.ownerDocument).defaultView;
  if (!shown(this) || !Array.prototype.every.call(arguments, shown)) return null;
  return ($FUNCTION).apply(this, arguments);
}
