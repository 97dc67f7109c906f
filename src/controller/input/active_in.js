// The focused element of the tree the element `el` sits in (its document,
// or the shadow root it lies in, open or closed, while the root's host has
// the focus in turn), followed into open shadow roots and the frames the
// page's scripts may enter below; null when nothing there has the focus or
// the document does not. Changes nothing.

function (el) {
  'use strict';
  const doc = el.ownerDocument, root = el.getRootNode();
  if (!doc || !doc.hasFocus() || !root.activeElement) return null;
  for (let r = root, i = 0; r !== doc && i < 64; i++) {
    if (!r.host) return null;
    const outer = r.host.getRootNode();
    if (outer.activeElement !== r.host) return null;
    r = outer;
  }
  let a = root.activeElement;
  for (let i = 0; i < 64 && a; i++) {
    if (a.shadowRoot && a.shadowRoot.activeElement) { a = a.shadowRoot.activeElement; continue; }
    let d = null;
    if (a.localName === 'iframe' || a.localName === 'frame') { try { d = a.contentDocument; } catch (e) {} }
    const inner = d && d.hasFocus() ? d.activeElement : null;
    if (!inner || ((inner === d.body || inner === d.documentElement) && !inner.isContentEditable)) break;
    a = inner;
  }
  return a && ((a !== doc.body && a !== doc.documentElement) || a.isContentEditable) ? a : null;
}
