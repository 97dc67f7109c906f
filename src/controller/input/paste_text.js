// Gives `text` to the editable area `this` as a paste of it gives it: a
// paste event carrying it as plain text, dispatched on the element that has
// the focus in the area (else the area), for the page's own paste handling
// (a rich-text editor makes its paragraphs of the lines). true when the
// page took it (it cancelled the event's own handling, or the area's text
// changed); false when nothing handled it, and nothing changed. A
// selection the checks right before the typing set (ready_to_insert.js) is
// first given until its selectionchange event came, at most 1 s (it comes
// at once on a page at rest; a loaded machine may hold it back), so that
// the editor pastes over it. The editable areas its tree held before the
// paste are noted on `this` (blocks_added.js tells those the paste added).

async function (text) {
  'use strict';
  const valueOf = include('controller/input/value_of.js');
  const activeIn = include('controller/input/active_in.js');
  const view = this.ownerDocument.defaultView || window;
  const told = this.__selectionTold;
  if (told && !told.done) {
    await {then: (r) => {
      this.ownerDocument.addEventListener('selectionchange', () => r(), {once: true});
      view.setTimeout(r, 1000);
    }};
  }
  const before = valueOf(this);
  const tree = this.getRootNode();
  if (tree.querySelectorAll) {
    const all = Array.prototype.slice.call(tree.querySelectorAll('[contenteditable]'), 0, 5000);
    this.__editablesBefore = {set: new WeakSet(all), count: all.length};
  }
  let e;
  try {
    const data = new view.DataTransfer();
    data.setData('text/plain', text);
    e = new view.ClipboardEvent('paste', {clipboardData: data, bubbles: true, cancelable: true, composed: true});
  } catch (err) {
    return false;
  }
  const a = activeIn(this);
  (a && this.contains(a) ? a : this).dispatchEvent(e);
  return e.defaultPrevented || valueOf(this) !== before;
}
