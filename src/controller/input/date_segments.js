// On the element `this` a text went into: when it is a segment of a value
// drawn as spin buttons (the month, day and year of a date field, the
// hours and minutes of a time field: two or more elements with the
// spinbutton role in one group, no text field among them), the text of
// its segments and the separators drawn between them (trimmed) in order, never the
// group's label or other text around them (a space between two segments
// with nothing drawn between them; direction marks left out, blank runs as
// one space, at most a short value's worth); else null. Changes nothing.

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
  // Each segment's own text, and what is drawn between two segments; not
  // the group's label or any other text before the first segment or after
  // the last. Two segments with nothing drawn between them are two parts.
  let text = '', between = '', seen = 0, segments = 0;
  const walk = (e) => {
    for (let c = e.firstChild; c && seen < 500 && text.length <= 200; c = c.nextSibling, seen++) {
      if (c.nodeType === 3 && segments > 0) between += c.data;
      if (c.nodeType !== 1 || ['input', 'textarea', 'select', 'script', 'style', 'template'].includes(c.localName))
        continue;
      if (view.getComputedStyle(c).display === 'none') continue;
      if (role(c) === 'spinbutton') {
        if (segments > 0) text += /\S/.test(between) ? between.trim() : ' ';
        text += c.textContent;
        between = '';
        segments++;
      } else {
        walk(c);
      }
    }
  };
  walk(g);
  text = text.replace(/[\u200e\u200f\u2066-\u2069]/g, '').replace(/\s+/g, ' ').trim();
  return text.length <= 200 ? text : null;
}
