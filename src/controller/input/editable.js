// Whether the element `this` is one that inserted text goes into: a text
// field (of a type in $ALL_TEXT_TYPES, written in), a text area or an
// editable area. Changes nothing.

function () {
  'use strict';
  if (this.isContentEditable) return true;
  if (this.localName === 'textarea') return true;
  if (this.localName !== 'input') return false;
  return $ALL_TEXT_TYPES.includes(String(this.type || 'text').toLowerCase());
}
