// Whether the element `this` is one that inserted text goes into: a text
// field (of a type in `types.all`, `types` being the input types that take
// text), a text area or an editable area. Changes nothing.

function (types) {
  'use strict';
  if (this.isContentEditable) return true;
  if (this.localName === 'textarea') return true;
  if (this.localName !== 'input') return false;
  return types.all.includes(String(this.type || 'text').toLowerCase());
}
