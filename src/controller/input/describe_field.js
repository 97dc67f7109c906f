// The field of the element `this` (field_of.js, with `inside`) and what it
// takes (field_kind.js), in one call: {"connected", "field": "self" |
// "other" | null, the kind's members}; with no field, whether `this` is a
// widget that holds an editable part or shows the text cursor
// ("holds_editable", "editable_part", "text_cursor"). Changes nothing.
// `types`: the input types that take text (field_kind.js).

function (types, inside) {
  'use strict';
  const fieldOf = include('controller/input/field_of.js');
  const kindOf = include('controller/input/field_kind.js');
  const editable = include('controller/input/editable.js');
  // A widget that takes text through an editable element inside it (a
  // code editor's hidden text area) or one its press focuses (shown by the
  // text cursor over it or a part of it); a button or a link does something
  // else.
  const acts = (el) => el.nodeType !== 1 || el.matches('a[href], button, summary, [role="button"], [role="link"]');
  const part = (el) =>
      Array.from(el.querySelectorAll('input, textarea, [contenteditable]')).some((n) => editable.call(n, types));
  const textCursor = (el) =>
      ['text', 'vertical-text'].includes((el.ownerDocument.defaultView || window).getComputedStyle(el).cursor);
  if (!this.isConnected) return {connected: false};
  const f = fieldOf.call(this, inside);
  if (!f) {
    const p = !inside && !acts(this) && part(this);
    // The text cursor over the element or over a part of it (the lines of
    // a code editor whose scroll area was named).
    const cursorIn = (el) => textCursor(el) ||
        Array.from(el.querySelectorAll('*')).slice(0, 300).some((c) => !acts(c) && textCursor(c));
    return {connected: true, field: null, holds_editable: p || (!inside && !acts(this) && cursorIn(this)),
            editable_part: p, text_cursor: !acts(this) && textCursor(this)};
  }
  return Object.assign({connected: true, field: f === this ? 'self' : 'other'}, kindOf.call(f, types));
}
