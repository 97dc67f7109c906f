// Puts the editable area `this` back to `markup`, what it held before a
// part of it was typed over, through the page's own editing: its undo, a
// step at a time while a step changes it and no other field (at most
// `steps`), else its whole
// content replaced by the old markup as an insertion, whose input events
// the page hears. Resolves to true when it holds `markup` again and still
// does `still` milliseconds later (a page that acts on each input a moment
// later, as on the typing). An area the browser edits as plain text takes
// an insertion of markup as text: given `plain`, its old text, its whole
// content is selected instead and the answer is "keys", for that text to
// go in as typed.

async function (markup, steps, still, plain) {
  'use strict';
  const el = this, doc = el.ownerDocument, view = doc.defaultView || window;
  const stays = async () => {
    for (let waited = 0; waited < still && el.innerHTML === markup; waited += 25)
      await {then: (r) => view.setTimeout(r, 25)};
    return el.innerHTML === markup;
  };
  if (el.innerHTML === markup) return stays();
  try { el.focus({preventScroll: true}); } catch (e) {}
  // The document's undo holds the steps of every field in it: a step that
  // reached another field (an editor that makes its own edits leaves none
  // in the area) is redone at once, and the area is put back otherwise.
  let elsewhere = false;
  const heard = (e) => {
    const t = e.composedPath()[0];
    if (t !== el && !(t instanceof view.Node && el.contains(t))) elsewhere = true;
  };
  doc.addEventListener('input', heard, true);
  try {
    for (let i = 0; i < steps && el.innerHTML !== markup; i++) {
      const was = el.innerHTML;
      let done = false;
      try { done = doc.execCommand('undo'); } catch (e) {}
      if (elsewhere) {
        try { doc.execCommand('redo'); } catch (e) {}
        break;
      }
      if (!done || el.innerHTML === was) break;
    }
  } finally {
    doc.removeEventListener('input', heard, true);
  }
  if (el.innerHTML === markup) return stays();
  const root = el.getRootNode();
  const sel = (root !== doc && root.getSelection && root.getSelection()) || doc.getSelection();
  if (!sel) return false;
  const r = doc.createRange();
  r.selectNodeContents(el);
  sel.removeAllRanges();
  sel.addRange(r);
  if (typeof plain === 'string') return 'keys';
  try { doc.execCommand('insertHTML', false, markup); } catch (e) {}
  return stays();
}
