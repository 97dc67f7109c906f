// The field the element `this` names: itself when it takes input (an
// option names its select, an editable area its editing host), the control
// of a label; with `inside` given, `this` is an element found at the click
// point and counts only when it lies inside `inside`. null: no field.
// Changes nothing.

function (inside) {
  'use strict';
  const up = (n) => { const p = n.parentNode; return p && p.nodeType === 11 ? (p.host || null) : p; };
  let el = this.nodeType === 1 ? this : up(this);
  if (!el || el.nodeType !== 1) return null;
  if (el.localName === 'option' || el.localName === 'optgroup') el = el.closest('select') || el;
  if (el.localName === 'label' && el.control) el = el.control;
  if (el.isContentEditable) {
    for (let p = up(el); p && p.nodeType === 1 && p.isContentEditable; p = up(p)) el = p;
  } else if (!['input', 'textarea', 'select'].includes(el.localName) &&
             !['textbox', 'searchbox', 'combobox', 'spinbutton', 'checkbox', 'radio', 'switch']
                 .includes(String(el.getAttribute('role') || '').trim().toLowerCase())) {
    return null;
  }
  if (inside) {
    for (let n = el, i = 0; n && i < 4096; n = up(n), i++) if (n === inside) return el;
    return null;
  }
  return el;
}
