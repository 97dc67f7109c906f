// The text fields of the tree (document or shadow root) of the element `el`
// from `el` on, in the tree's order: at most 64, those of a type typed text
// goes into (`types.typed`, `types` being the input types that take text),
// neither disabled nor read-only. Changes nothing. `[el]` alone when `el` is
// none of them.

function (types, el) {
  'use strict';
  const texts = types.typed;
  const all = Array.from(el.getRootNode().querySelectorAll('input'))
      .filter((f) => texts.includes(String(f.type || 'text').toLowerCase()) && !f.disabled && !f.readOnly);
  const i = all.indexOf(el);
  return i < 0 ? [el] : all.slice(i, i + 64);
}
