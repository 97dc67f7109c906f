// The text the element `n` holds: a field's value, an editable area's or a
// widget's shown text (at most a long page's worth). The parts of a widget
// hidden from assistive technology (an editor's line numbers) are not its
// text: the shown text of the parts beside them is read, one line each,
// a line that holds only a zero-width space (an editor's empty line) is
// empty, and a blank part laid over the lines (a drawn text cursor) is none.
// A no-break space shown is a space (how editable areas show the spaces
// typed in a row). The lines of another editable area are those its
// blocks and line breaks show: each block a line (an empty one held open
// by a <br>, a paragraph no more than one line), where the shown text
// counts a paragraph as two lines and an empty line as two. Changes
// nothing; returns a string.

function (n) {
  'use strict';
  if (n.localName === 'input' || n.localName === 'textarea') return String(n.value);
  // A line block of an editor: its shown text, an empty one (a line break
  // alone) empty.
  const lineText = (c) => {
    const t = String(c.innerText);
    return c.lastChild && c.lastChild.nodeName === 'BR' ? t.replace(/\n$/, '') : t;
  };
  const hidden = '[aria-hidden="true"]';
  const view = (n.ownerDocument && n.ownerDocument.defaultView) || window;
  const outOfFlow = (e) => ['absolute', 'fixed'].includes(view.getComputedStyle(e).position);
  // Whether `n` draws the text typed elsewhere (into a hidden text area) as
  // an editor does: among its shown lines, one that holds only a zero-width
  // space, or a blank part laid over the lines.
  const drawsLines = (shown) => {
    if (n.isContentEditable || !shown.includes('\n') || !n.ownerDocument) return false;
    const w = n.ownerDocument.createTreeWalker(n, 4);
    for (let t = w.nextNode(), i = 0; t && i < 5000; t = w.nextNode(), i++) {
      if (t.data === '\u200b' || (t.data !== '' && !/\S/.test(t.data) && t.parentElement &&
                                  t.parentElement !== n && outOfFlow(t.parentElement)))
        return true;
    }
    return false;
  };
  const areaText = () => {
    const shown = String(n.innerText);
    const drawn = drawsLines(shown);
    if (!drawn && (!n.isContentEditable || !shown.includes('\n'))) return shown;
    const lines = [];
    let line = '', open = false, soft = false, seen = 0;
    const end = () => {
      lines.push(soft ? line.replace(/ $/, '') : line);
      line = '';
      open = false;
      soft = false;
    };
    const walk = (el, style) => {
      const keeps = /^(pre|break-spaces)/.test(style.whiteSpace);
      for (let c = el.firstChild; c && seen < 5000; c = c.nextSibling) {
        seen += 1;
        if (c.nodeType === 3) {
          if (style.visibility !== 'visible') continue;
          let t = c.data;
          if (!keeps) {
            t = t.replace(/[ \t\n\r\f]+/g, ' ');
            if ((!open || / $/.test(line)) && t.startsWith(' ')) t = t.slice(1);
          }
          if (t) {
            line += t;
            open = true;
            soft = !keeps;
          }
        } else if (c.nodeType === 1) {
          const s = view.getComputedStyle(c);
          if (s.display === 'none') continue;
          if (drawn && (['textarea', 'input', 'select', 'script', 'style', 'template'].includes(c.localName) ||
                        (['absolute', 'fixed'].includes(s.position) && !/\S/.test(c.textContent))))
            continue;
          if (c.localName === 'br') {
            end();
            continue;
          }
          const block = !s.display.startsWith('inline') && s.display !== 'contents';
          if (block && open) end();
          walk(c, s);
          if (block && open) end();
        }
      }
    };
    walk(n, view.getComputedStyle(n));
    if (open) end();
    if (seen >= 5000) return shown;
    return (drawn ? lines.map((l) => l === '\u200b' ? '' : l) : lines).join('\n');
  };
  if (!n.querySelector || !n.querySelector(hidden)) {
    return areaText().replace(/\u00a0/g, ' ');
  }
  const lines = [];
  let budget = 20000;
  const walk = (el) => {
    for (const c of el.children) {
      if (--budget < 0) return;
      if (c.getAttribute('aria-hidden') === 'true' || c.textContent === '') continue;
      if (c.checkVisibility && !c.checkVisibility({visibilityProperty: true})) continue;
      if (c.querySelector(hidden)) {
        walk(c);
        continue;
      }
      const text = lineText(c);
      // A text cursor drawn over the lines (a no-break space) is none.
      const view = c.ownerDocument.defaultView || window;
      if (text === '\u00a0' ||
          (!/\S/.test(text) && ['absolute', 'fixed'].includes(view.getComputedStyle(c).position)))
        continue;
      lines.push(text.replace(/^\u200b$/, ''));
    }
  };
  walk(n);
  return lines.join('\n').replace(/\u00a0/g, ' ');
}
