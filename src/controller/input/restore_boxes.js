// On the element `this` a text went on from: the boxes of its row it wrote
// (`writes`: [index from it on, what the box held]) hold their old text
// again, set as a user's edit sets it (the value, then input and change
// events). Returns true. `types`: the input types that take text
// (row_from.js).

function (types, writes) {
  'use strict';
  const rowFrom = include('controller/input/row_from.js');
  const row = rowFrom(types, this), view = this.ownerDocument.defaultView || window;
  const set = Object.getOwnPropertyDescriptor(view.HTMLInputElement.prototype, 'value').set;
  for (const [i, old] of writes) {
    const f = row[i];
    if (!f || f.value === old) continue;
    set.call(f, old);
    f.dispatchEvent(new view.Event('input', {bubbles: true, composed: true}));
    f.dispatchEvent(new view.Event('change', {bubbles: true}));
  }
  return true;
}
