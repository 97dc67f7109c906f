// What the field `this` takes: {"kind": "text" | "select" | "checkbox" |
// "radio" | "none", "checked", "refused": "disabled" | "read-only" | ""}.
// An input of a type in `types.all` (`types`: the input types that take
// text, the lists the input action hands its page functions) takes text.
// Changes nothing.

function (types) {
  'use strict';
  const el = this, tag = el.localName, role = String(el.getAttribute('role') || '').trim().toLowerCase();
  const off = el.matches(':disabled') || (tag !== 'input' && tag !== 'textarea' && tag !== 'select' &&
                                           el.getAttribute('aria-disabled') === 'true');
  const refused = off ? 'disabled' : '';
  const texts = types.all;
  if (tag === 'select') return {kind: 'select', refused};
  if (tag === 'textarea') return {kind: 'text', refused: refused || (el.readOnly ? 'read-only' : '')};
  if (tag === 'input') {
    const type = String(el.type || 'text').toLowerCase();
    if (type === 'checkbox' || type === 'radio') return {kind: type, checked: el.checked, refused};
    if (texts.includes(type)) return {kind: 'text', refused: refused || (el.readOnly ? 'read-only' : '')};
    return {kind: 'none'};
  }
  if (el.isContentEditable) return {kind: 'text', refused: ''};
  if (role === 'checkbox' || role === 'switch' || role === 'radio')
    return {kind: role === 'radio' ? 'radio' : 'checkbox', checked: el.getAttribute('aria-checked') === 'true', refused};
  return {kind: 'text', refused: refused || (el.getAttribute('aria-readonly') === 'true' ? 'read-only' : '')};
}
