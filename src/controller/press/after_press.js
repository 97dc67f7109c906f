// After a press of the element `this`: what its item reads once the page
// answered the press. Its document or shadow root is watched until no node
// changed for `quiet` ms (at most `cap` ms); the item, the box `levels`
// boxes above `this` (tree/row_texts.js), is read then and kept in this
// world by the element, for the next press of it to read
// (as_scanned.js). Changes only what this world keeps.

function (rows, levels, quiet, cap) {
  'use strict';
  const row = (include('tree/row_texts.js'));
  const self = this;
  const book = globalThis.quorvelPressed || (globalThis.quorvelPressed = new WeakMap());
  const entry = {done: false, text: ''};
  book.set(self, entry);
  let timer = 0;
  let capped = 0;
  let observer = null;
  const finish = () => {
    if (entry.done) return;
    entry.done = true;
    if (observer) observer.disconnect();
    clearTimeout(timer);
    clearTimeout(capped);
    entry.text = String(row.call(self, rows, false, false, levels));
  };
  const root = self.getRootNode ? self.getRootNode() : self.ownerDocument;
  observer = new MutationObserver(() => {
    clearTimeout(timer);
    timer = setTimeout(finish, quiet);
  });
  observer.observe(root, {subtree: true, childList: true, characterData: true});
  timer = setTimeout(finish, quiet);
  capped = setTimeout(finish, cap);
  return true;
}
