// Whether the element `this`, or one of the few (`limits.ancestors`) elements
// it sits in, is the element a scan line names: its tag (or role) and its name
// (`tag`, `role`, `name`; a name ending in an ellipsis was cut). An element's
// text is read as far as `limits.nodes` nodes. Any further arguments: the
// elements the scan numbered inside it, whose text a box pressed as a whole
// does not read. Reads only; returns that element, or null.

function (tag, role, name, limits) {
  'use strict';
  const held = Array.prototype.slice.call(arguments, 4);
  const up = (n) => { const p = n.parentNode; return p && p.nodeType === 11 ? (p.host || null) : p; };
  const squash = (s) => String(s == null ? '' : s).replace(/\s+/g, ' ').trim();
  let want = squash(name), cut = false;
  for (const tail of ['\u2026', '...']) {
    if (want.endsWith(tail)) { want = want.slice(0, -tail.length).trim(); cut = true; break; }
  }
  const fits = (n) => cut ? n.startsWith(want) : n === want;
  const names = (el) => {
    const out = [el.getAttribute('aria-label'), el.innerText, el.textContent, el.getAttribute('placeholder'),
                 el.getAttribute('title'), el.getAttribute('alt'), el.getAttribute('value')];
    if (typeof el.value === 'string') out.push(el.value);
    for (const l of (el.labels || [])) out.push(l.innerText);
    const ids = String(el.getAttribute('aria-labelledby') || '').trim();
    if (ids) {
      const root = el.getRootNode();
      out.push(ids.split(/\s+/).map((id) => {
        const e = root.getElementById ? root.getElementById(id) : null;
        return e ? e.textContent : '';
      }).join(' '));
    }
    return out.map(squash);
  };
  // The names a scan gives an element that has none of its own: a box
  // pressed as a whole reads the text and the pictures' alt text it holds
  // outside the controls inside it; an element without any text (a
  // slider's handle) is named by the label of itself or of the track it
  // lies on, or by the track's own label, and an icon in a table's header
  // cell by the cell's words.
  const controls = /^(button|link|checkbox|radio|switch|tab|menuitem|menuitemcheckbox|menuitemradio|option|textbox|searchbox|combobox|slider|spinbutton)$/;
  const isControl = (n) => ['a', 'button', 'input', 'select', 'textarea'].includes(n.localName) ||
    n.hasAttribute('tabindex') || controls.test(squash(n.getAttribute('role')).toLowerCase());
  // That text as the scan reads it: inline pieces run on, a block and a
  // picture's alt text stand apart, and hidden text (an editor's measuring
  // line) and the controls the scan numbered inside it (`held`: the mark of
  // an editor's folded lines) are left out.
  const inline = /^(b|i|u|em|sub|sup|wbr|span|code|mark|abbr|time|data|small|strong|slot)$/;
  const scanned = (el) => {
    const end = {}, stack = [];
    for (let c = el.lastChild; c; c = c.previousSibling) stack.push(c);
    let text = '';
    for (let k = 0; stack.length > 0 && k < limits.nodes; k++) {
      const n = stack.pop();
      if (n === end) { text += ' '; continue; }
      if (n.nodeType === 3) {
        const p = n.parentElement;
        if (p && p.getClientRects().length > 0) text += n.data;
        continue;
      }
      if (n.nodeType !== 1 || isControl(n) || held.includes(n) || getComputedStyle(n).visibility === 'hidden') continue;
      if (n.localName === 'img') { text += ' ' + (n.getAttribute('alt') || '') + ' '; continue; }
      if (!inline.test(n.localName)) { text += ' '; stack.push(end); }
      for (let c = n.lastChild; c; c = c.previousSibling) stack.push(c);
    }
    return text;
  };
  // Read only as far as needed: a list of namesakes asks this of every
  // element of the name.
  const given = (el) => {
    const walk = el.ownerDocument.createTreeWalker(el, 5, {
      acceptNode: (n) => (n.nodeType === 1 && n !== el && isControl(n) ? 2 : 1)});
    let text = '';
    for (let n = walk.nextNode(), k = 0; n && k < limits.nodes; n = walk.nextNode(), k++) {
      if (n.nodeType === 3) {
        const p = n.parentElement;
        if (p && p.getClientRects().length > 0) text += ' ' + n.data;
      } else if (n.localName === 'img') text += ' ' + (n.getAttribute('alt') || '');
    }
    if (fits(squash(text)) || fits(squash(scanned(el)))) return true;
    if (squash(el.textContent) === '') {
      for (let e = el, i = 0; e && e.nodeType === 1 && i < 3; e = up(e), i++) {
        const id = e.getAttribute('id');
        const root = e.getRootNode();
        if (id && root.querySelectorAll) {
          for (const l of root.querySelectorAll('label[for]'))
            if (l.getAttribute('for') === id && fits(squash(l.innerText))) return true;
        }
        if (i > 0 && fits(squash(e.getAttribute('aria-label')))) return true;
      }
      // An icon in a table's header cell (a column's sort mark) is named by
      // the cell's words.
      for (let e = up(el), i = 0; e && e.nodeType === 1 && i < 8; e = up(e), i++) {
        if (e.localName !== 'th' && squash(e.getAttribute('role')) !== 'columnheader') continue;
        if (fits(squash(scanned(e)))) return true;
        break;
      }
    }
    return false;
  };
  for (let el = this, i = 0; el && el.nodeType === 1 && i < limits.ancestors; el = up(el), i++) {
    const kind = el.localName === tag || (role !== '' && squash(el.getAttribute('role')) === role);
    if (kind && (want === '' || names(el).some(fits) || given(el))) return el;
  }
  return null;
}
