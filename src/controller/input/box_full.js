// Whether the element `f` is a text field full at its length limit (in
// UTF-16 code units, as the limit counts). Changes nothing.

function (f) {
  'use strict';
  return !!f && f.localName === 'input' && f.maxLength > 0 && String(f.value).length >= f.maxLength;
}
