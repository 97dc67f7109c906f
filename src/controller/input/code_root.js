// The root of the editable area the element `this` lies in, as the scan
// takes a code editor's root (tree/code_editor.hpp): the nearest element at
// or above it, at most 64 links up, with a "contenteditable" of its own;
// null when it lies in no editable area. Changes nothing.

function () {
  'use strict';
  if (this.nodeType !== 1 || !this.isContentEditable) return null;
  const up = (n) => { const p = n.parentNode; return p && p.nodeType === 11 ? (p.host || null) : p; };
  for (let el = this, i = 0; el && i < 64; el = up(el), i++)
    if (el.nodeType === 1 && el.hasAttribute('contenteditable')) return el;
  return null;
}
