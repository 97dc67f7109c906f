// On the document `this` of a frame (of another origin or another
// renderer), while a text goes into a field of another document out of
// the focus watch's reach: with `on`, every key the browser hands this
// document from now on (its own trusted key and input events: the page
// moved the focus here) is held back, and each field it was meant for
// noted with what it held then. Without `on`, the guard set before ends:
// each noted field that changed holds its old text again, and the answer
// is the noted fields, in the order the keys reached them, each {"what",
// "name"} (named_as.js), or, where keys reached this document but no field
// of it, one {"what": "", "name": ""}. One guard per document; none on the
// document that has the focus itself.

function (on) {
  'use strict';
  const namedAs = include('controller/input/named_as.js');
  const putBack = include('controller/input/put_back.js');
  const valueOf = include('controller/input/value_of.js');
  const view = this.defaultView || window;
  const guards = globalThis.__quorvelFrameGuard || (globalThis.__quorvelFrameGuard = new WeakMap());
  const old = guards.get(this);
  let reached = [];
  if (old) {
    old.off();
    for (const [e, held] of old.reached) putBack(e, held);
    reached = Array.from(old.reached.keys()).map(namedAs);
    // Keys the browser handed this document for no field of its (the
    // page's own move of the focus into one still to come).
    if (old.keyed && !reached.length) reached.push({what: '', name: ''});
  }
  if (!on) return reached;
  // The document that has the focus itself (not through a frame of its):
  // the one the text goes into, never guarded.
  const a = this.activeElement;
  if (this.hasFocus() && a && a.localName !== 'iframe' && a.localName !== 'frame') return reached;
  const g = {reached: new Map()};
  // The element the key was sent to: the focused one, followed into open
  // shadow roots.
  const hold = (ev) => {
    if (!ev.isTrusted) return;
    ev.preventDefault();
    ev.stopImmediatePropagation();
    const e = ev.composedPath()[0];
    g.keyed = true;
    if (e && e.nodeType === 1 && !g.reached.has(e) && g.reached.size < 64 &&
        (e.localName === 'input' || e.localName === 'textarea' || e.isContentEditable))
      g.reached.set(e, valueOf(e));
  };
  const kinds = ['keydown', 'keypress', 'beforeinput', 'paste'];
  for (const k of kinds) view.addEventListener(k, hold, true);
  g.off = () => {
    for (const k of kinds) view.removeEventListener(k, hold, true);
    if (guards.get(this) === g) guards.delete(this);
  };
  guards.set(this, g);
  return reached;
}
