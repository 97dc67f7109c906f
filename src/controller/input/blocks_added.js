// The editable areas a paste of the lines `lines` into the editable area
// `this` added beside it in its tree, each holding one of the lines (a
// block editor makes a block of each line; paste_text.js noted those there
// were before). `step` null: their texts in order. "empty": the last of
// them emptied through the page's own editing (its contents selected and
// deleted, as input events the page hears), the caret left at its start
// for the Backspace a user presses to take an empty block away; its text,
// or null when none is left, it could not be emptied, or the page did more
// than add them (it drew an area anew, or added one holding other text),
// where taking any away could lose what the user had. A string: whether
// the block last emptied is still in place after the Backspace; where it
// is, it gets that text again as an insertion the page hears.

function (step, lines) {
  'use strict';
  const before = this.__editablesBefore;
  const tree = this.getRootNode();
  if (!before || !tree.querySelectorAll) return step === null ? [] : null;
  const all = Array.prototype.slice.call(tree.querySelectorAll('[contenteditable]'), 0, 5000);
  const fresh = all.filter((e) => !before.set.has(e));
  const added = fresh.filter((e) => e.isContentEditable && e !== this && !this.contains(e) &&
      !(e.parentElement && e.parentElement.isContentEditable) && lines.includes(e.textContent));
  if (step === null) return added.map((e) => e.textContent);
  if (step !== 'empty') {
    // The block last emptied, where the Backspace left it in place.
    const b = this.__blockEmptied;
    this.__blockEmptied = null;
    if (!b || !b.isConnected) return false;
    if (b.textContent === '') {
      const doc = b.ownerDocument, root = b.getRootNode();
      const sel = (root !== doc && root.getSelection && root.getSelection()) || doc.getSelection();
      try { b.focus({preventScroll: true}); } catch (e) {}
      if (sel) {
        const r = doc.createRange();
        r.selectNodeContents(b);
        sel.removeAllRanges();
        sel.addRange(r);
        try { doc.execCommand('insertText', false, step); } catch (e) {}
      }
    }
    return true;
  }
  const last = added[added.length - 1];
  // Only blocks of the lines were added, and none was taken away.
  if (!last || fresh.length !== added.length || all.length !== before.count + added.length) return null;
  const doc = last.ownerDocument;
  const sel = (tree !== doc && tree.getSelection && tree.getSelection()) || doc.getSelection();
  if (!sel) return null;
  try { last.focus({preventScroll: true}); } catch (e) {}
  const r = doc.createRange();
  r.selectNodeContents(last);
  sel.removeAllRanges();
  sel.addRange(r);
  const text = last.textContent;
  if (text !== '') {
    try { doc.execCommand('delete'); } catch (e) {}
  }
  if (last.textContent !== '') return null;
  r.collapse(true);
  sel.removeAllRanges();
  sel.addRange(r);
  this.__blockEmptied = last;
  return text;
}
