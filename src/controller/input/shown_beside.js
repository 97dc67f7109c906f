// What the page shows around the text field `this` besides its text, as a
// user reads it next to the field: its placeholder, its names (label,
// aria-label, title, the elements that label or describe it) and the text
// shown in the smallest box around it that shows any and holds no other
// field (a prefix such as "+1" drawn beside it, the chosen option of a
// list next to it; not the options it offers, nor a hidden list of them).
// Bounded; changes nothing. Returns a string.

function () {
  'use strict';
  const most = 1000, nodes = 300, levels = 3;
  const el = this;
  const parts = [];
  let size = 0;
  const add = (t) => {
    t = String(t || '').replace(/\s+/g, ' ').trim();
    if (!t || size >= most) return;
    parts.push(t.slice(0, most - size));
    size += t.length + 1;
  };
  for (const a of ['placeholder', 'aria-placeholder', 'aria-label', 'title']) add(el.getAttribute(a));
  if (el.labels) for (const l of Array.from(el.labels).slice(0, 3)) add(l.textContent);
  const root = el.getRootNode();
  for (const a of ['aria-labelledby', 'aria-describedby']) {
    for (const id of String(el.getAttribute(a) || '').split(/\s+/).filter(Boolean).slice(0, 5)) {
      const t = root.getElementById ? root.getElementById(id) : null;
      if (t) add(t.textContent);
    }
  }
  const fields = 'input:not([type=hidden]):not([type=checkbox]):not([type=radio]):not([type=button])' +
                 ':not([type=submit]):not([type=reset]):not([type=image]):not([type=file]), textarea, [contenteditable]';
  const view = el.ownerDocument.defaultView;
  // An element the page does not show: not laid out (display: none, a
  // closed list, a closed details), or hidden.
  const hidden = (n) => {
    const style = view ? view.getComputedStyle(n) : null;
    if (style && (style.display === 'none' || style.visibility === 'hidden' || style.visibility === 'collapse'))
      return true;
    return n.getClientRects().length === 0 && !(style && style.display === 'contents');
  };
  // The texts shown in `box` besides the field, bounded.
  const shown = (box) => {
    const out = [];
    const walk = el.ownerDocument.createTreeWalker(box, 5);
    let seen = 0;
    for (let n = walk.nextNode(); n && seen < nodes && out.length < nodes; seen++) {
      if (n.nodeType === 1) {
        const name = n.localName;
        if (n === el || ['script', 'style', 'template', 'select', 'datalist', 'textarea'].includes(name) || hidden(n)) {
          if (name === 'select' && !hidden(n)) for (const o of Array.from(n.selectedOptions).slice(0, 3)) out.push(o.textContent);
          let next = null;
          for (let m = n; m && m !== box && !next; m = m.parentNode) next = m.nextSibling;
          if (!next) break;
          walk.currentNode = next;
          n = next;
          continue;
        }
      } else if (String(n.data).trim()) {
        out.push(n.data);
      }
      n = walk.nextNode();
    }
    return out;
  };
  for (let up = el.parentElement, i = 0; up && i < levels; up = up.parentElement, i++) {
    const others = Array.from(up.querySelectorAll(fields)).some((f) => f !== el && !el.contains(f) && !f.contains(el));
    if (others) break;
    const texts = shown(up);
    if (texts.length) {
      texts.forEach(add);
      break;
    }
  }
  return parts.join(' | ');
}
