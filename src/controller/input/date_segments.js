// On the element `this` a text went into: when it is a segment of a value
// drawn as spin buttons (the month, day and year of a date field, the
// hours and minutes of a time field: two or more elements with the
// spinbutton role in one group, no text field among them), the text of
// its segments and the separators drawn between them (trimmed) in order, never the
// group's label or other text around them (a space between two segments
// with nothing drawn between them; direction marks left out, blank runs as
// one space, at most a short value's worth); else null. Given `at`, a
// number: at -1 the segments as the group shows them ({texts: each one's
// own text, labels: each one's label, focused: the index of the segment
// that holds the focus, own: the index of the segment `this` is or lies
// in, -1 for none}); at 0 or more that segment itself
// (null past the last). Changes nothing.

function (at) {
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
  let text = '', between = '', seen = 0;
  const segments = [];
  const walk = (e) => {
    for (let c = e.firstChild; c && seen < 500 && text.length <= 200; c = c.nextSibling, seen++) {
      if (c.nodeType === 3 && segments.length > 0) between += c.data;
      if (c.nodeType !== 1 || ['input', 'textarea', 'select', 'script', 'style', 'template'].includes(c.localName))
        continue;
      if (view.getComputedStyle(c).display === 'none') continue;
      if (role(c) === 'spinbutton') {
        if (segments.length > 0) text += /\S/.test(between) ? between.trim() : ' ';
        text += c.textContent;
        between = '';
        segments.push(c);
      } else {
        walk(c);
      }
    }
  };
  walk(g);
  if (typeof at === 'number') {
    if (at >= 0) return segments[at] || null;
    const root = g.getRootNode();
    const active = root && root.activeElement;
    const clean = (t) => String(t || '').replace(/[\u200e\u200f\u2066-\u2069]/g, '').replace(/\s+/g, ' ').trim();
    return {
      texts: segments.map((s) => clean(s.textContent).slice(0, 200)),
      labels: segments.map((s) => clean(s.getAttribute('aria-label')).slice(0, 200)),
      focused: active ? segments.findIndex((s) => s === active || s.contains(active)) : -1,
      own: segments.indexOf(seg),
    };
  }
  text = text.replace(/[\u200e\u200f\u2066-\u2069]/g, '').replace(/\s+/g, ' ').trim();
  return text.length <= 200 ? text : null;
}
