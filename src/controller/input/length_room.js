// On the text field or text area `this`: the room its length limit leaves
// once its selection is replaced (UTF-16 code units); -1 for no limit or
// another element (an input whose type is not in `types.limited`, `types`
// being the input types that take text). Changes nothing.

function (types) {
  'use strict';
  const el = this;
  const limited = types.limited;
  if (!(el.localName === 'textarea' || (el.localName === 'input' && limited.includes(String(el.type).toLowerCase()))))
    return -1;
  if (!(el.maxLength >= 0)) return -1;
  let picked = 0;
  try { picked = Math.max(0, el.selectionEnd - el.selectionStart); } catch (e) {}
  return Math.max(0, el.maxLength - (el.value.length - picked));
}
