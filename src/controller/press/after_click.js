// After a click of the element `this`, in one call: when `levels` is above
// 0, the watcher of what its item reads once the page answered the press
// (after_press.js, which changes only what this world keeps); then whether
// `this` is an option of a list box and chosen (null for anything else).
// Returns {"watched": the watcher started, "chosen": that answer}.

function (rows, levels, quiet, cap) {
  'use strict';
  let watched = false;
  if (levels > 0) {
    try {
      watched = (include('controller/press/after_press.js')).call(this, rows, levels, quiet, cap) === true;
    } catch (e) {}
  }
  let chosen = null;
  if (this.localName === 'option') {
    const list = this.closest('select');
    chosen = list && (list.multiple || list.size > 1) ? this.selected : null;
  }
  return {watched, chosen};
}
