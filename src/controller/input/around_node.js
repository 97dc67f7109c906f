// The node `this`, the nodes around it (out of shadow roots through their
// hosts), up to its document, and its window: where a listener hears the
// events `this` sends up.

function () {
  'use strict';
  const out = [];
  for (let n = this; n; n = n.parentNode || (n.nodeType === 11 ? n.host : null)) out.push(n);
  const view = this.ownerDocument && this.ownerDocument.defaultView;
  if (view) out.push(view);
  return out;
}
