// Whether the element `this` shows the name a scan line gave it (`role`,
// `name`; its tag is its own), and the item it stands for now (the box
// `levels` boxes above it, read as tree/row_texts.js reads it). An editor (an editable area, or a box drawing
// the text of the text area it holds, or of one beside it that the page keeps
// out of sight at the editor's caret: placed by the page within the box, in a
// wrapper of no size that hides what overflows it, held by the element around
// the box) tells no row: its row reads the text typed into it and what the
// editor draws beside that (line numbers, fold marks), which change with every
// edit of the same element. Nor does its own text name it then: it is told by
// a label of its own where it has one. `limits`: {"named": those of
// scan_line_named.js, "rows": those of tree/row_texts.js}. Any further
// arguments: the elements the scan numbered inside it, as for
// scan_line_named.js. Reads only; returns {"named": boolean, "row": the
// item's text uncut, "text": its own text read as the item's is, both "" for
// an editor, "after": what after_press.js kept of its item after the last
// press of it ({"done", "text"}), or null}; {"gone": true} for an element
// no longer in its page (what it reads tells nothing).

function (role, name, limits, levels) {
  'use strict';
  const named = (include('controller/press/scan_line_named.js'));
  const row = (include('tree/row_texts.js'));
  const held = Array.prototype.slice.call(arguments, 4);
  const beside = (el) => {
    const around = el.parentElement;
    if (!around) return false;
    const box = el.getBoundingClientRect();
    const areas = around.querySelectorAll('textarea');
    for (let i = 0; i < areas.length && i < 16; i++) {
      const t = areas[i];
      if (el.contains(t) || getComputedStyle(t).position === 'static') continue;
      const at = t.getBoundingClientRect();
      if (at.left < box.left || at.left > box.right || at.top < box.top || at.top > box.bottom) continue;
      let w = t.parentElement;
      while (w && w !== around && w.parentElement !== around) w = w.parentElement;
      if (!w || w === around) continue;
      const r = w.getBoundingClientRect();
      if ((r.width === 0 || r.height === 0) && getComputedStyle(w).overflow !== 'visible') return true;
    }
    return false;
  };
  if (!this.isConnected) return {gone: true};
  const book = globalThis.quorvelPressed;
  const kept = book ? book.get(this) : undefined;
  const after = kept ? {done: kept.done === true, text: String(kept.text)} : null;
  const editor = this.isContentEditable || this.querySelector('textarea') !== null || beside(this);
  const own = () => named.apply(this, [this.localName, role, name, limits.named].concat(held)) === this;
  if (!editor) {
    return {named: own(), row: String(row.call(this, limits.rows, false, false, levels)),
            text: String(row.call(this, limits.rows, false, true)), after};
  }
  const labelled = this.hasAttribute('aria-label') || this.hasAttribute('aria-labelledby') ||
                   (this.labels && this.labels.length > 0);
  return {named: !labelled || own(), row: '', text: '', after};
}
