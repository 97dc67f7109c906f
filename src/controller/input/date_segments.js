// On the element `this` a text went into: when it is a segment of a value
// drawn as spin buttons (the month, day and year of a date field, the
// hours and minutes of a time field: two or more elements with the
// spinbutton role in one group, no text field among them), the text the
// whole group shows, its segments and the separators between them in
// order (direction marks left out, blank runs as one space, at most a
// short value's worth); else null. Changes nothing.

function () {
  'use strict';
  const role = (e) => String(e.getAttribute('role') || '').toLowerCase();
  const seg = this.closest && this.closest('[role="spinbutton"]');
  if (!seg) return null;
  // The nearest group around the segment that holds another segment.
  let g = seg.parentElement;
  for (let i = 0; g && i < 4; i++, g = g.parentElement) {
    if (g.querySelectorAll('[role="spinbutton"]').length > 1) break;
    if (role(g) === 'group' || g.localName === 'fieldset' || g.localName === 'form') return null;
  }
  if (!g || g.querySelectorAll('[role="spinbutton"]').length < 2 ||
      g.querySelector('input:not([type="hidden"]), textarea, select')) return null;
  const view = g.ownerDocument.defaultView || window;
  let text = '', seen = 0;
  const walk = (e) => {
    for (let c = e.firstChild; c && seen < 500 && text.length <= 200; c = c.nextSibling, seen++) {
      if (c.nodeType === 3) text += c.data;
      if (c.nodeType !== 1 || ['input', 'textarea', 'select', 'script', 'style', 'template'].includes(c.localName))
        continue;
      if (view.getComputedStyle(c).display !== 'none') walk(c);
    }
  };
  walk(g);
  text = text.replace(/[\u200e\u200f\u2066-\u2069]/g, '').replace(/\s+/g, ' ').trim();
  return text.length <= 200 ? text : null;
}
