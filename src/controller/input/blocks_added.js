// The editable areas a paste into the editable area `this` added beside it
// in its tree (a block editor makes a block of each line; paste_text.js
// noted those there were before). `step` null: their texts in order.
// "empty": the last of them emptied through the page's own editing (its
// contents selected and deleted, as input events the page hears), the
// caret left at its start for the Backspace a user presses to take an
// empty block away; its text, or null when none is left or it could not be
// emptied. A string: the last of them, where it is empty, given that text
// again as an insertion the page hears (a block the Backspace did not take
// away).

function (step) {
  'use strict';
  const before = this.__editablesBefore;
  const tree = this.getRootNode();
  if (!before || !tree.querySelectorAll) return step === null ? [] : null;
  const added = Array.prototype.slice.call(tree.querySelectorAll('[contenteditable]'), 0, 5000).filter((e) =>
      !before.has(e) && e.isContentEditable && e !== this && !this.contains(e) &&
      !(e.parentElement && e.parentElement.isContentEditable));
  if (step === null) return added.map((e) => e.textContent);
  const last = added[added.length - 1];
  if (!last) return null;
  const doc = last.ownerDocument;
  const sel = (tree !== doc && tree.getSelection && tree.getSelection()) || doc.getSelection();
  if (!sel) return null;
  try { last.focus({preventScroll: true}); } catch (e) {}
  const r = doc.createRange();
  r.selectNodeContents(last);
  sel.removeAllRanges();
  sel.addRange(r);
  if (step !== 'empty') {
    if (last.textContent === '') {
      try { doc.execCommand('insertText', false, step); } catch (e) {}
    }
    return last.textContent;
  }
  const text = last.textContent;
  if (text !== '') {
    try { doc.execCommand('delete'); } catch (e) {}
  }
  if (last.textContent !== '') return null;
  r.collapse(true);
  sel.removeAllRanges();
  sel.addRange(r);
  return text;
}
