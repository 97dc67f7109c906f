// Right before the text goes in, on the element `this` that took the
// focus: {"refused"} when it turned disabled or read-only, {"focus":
// false} when the focus left it (a key handler moved it), else {"focus":
// true} with its whole content selected through the page's own selection
// (a text field's own select(), a range over an editable area's contents),
// as no key is pressed for it; nothing is selected in an empty field.
// Given `part`, an element of the editable area `this` that is typed over
// alone (any element inside it), only the part's own text is selected
// (part_range.js), and "held" is what the part holds, "outside" the shape
// of the area around it (area_outside.js), "markup" the area's markup
// (null when over a million characters), to put it back by, with "plain"
// its text where the browser edits it as plain text (else null), and "path" the
// part's place in the area: its place among its parent's elements at each
// step down from the area (part_in_place.js). Given `more`,
// the answer also tells what the typing asks next of the element (one
// round trip instead of several): "held",
// what it holds (as the read-back reads it), "one_line", whether it holds
// one line, "area", whether it is an editable area, "room", the room its length limit leaves, "watched", whether
// the focus watch applies to it (a text field or text area), and
// "counted", whether its input events are counted from now on (only when
// it holds text). $WATCH, written in (null for none): the focus watch
// (watch_focus.js), set last with `more` on a text field or text area,
// with what it holds as its old text; "watching" tells it was. `types`:
// the input types that take text (field_kind.js, length_room.js), handed on
// to the watch.

function (types, more, part) {
  'use strict';
  const watchFocus = $WATCH;
  const kindOf = include('controller/input/field_kind.js');
  const activeIn = include('controller/input/active_in.js');
  const within = include('controller/input/node_within.js');
  const valueOf = include('controller/input/value_of.js');
  const room = include('controller/input/length_room.js');
  const countInputs = include('controller/input/input_watch.js');
  const outside = include('controller/input/area_outside.js');
  const partRange = include('controller/input/part_range.js');
  const el = this, doc = el.ownerDocument;
  // A selection set in an editable area reaches an editor that keeps its
  // own (ProseMirror) with the next selectionchange event: whether it came
  // is kept on the element, for a paste to wait for (paste_text.js).
  const selectionTold = () => {
    const told = {done: false};
    el.__selectionTold = told;
    doc.addEventListener('selectionchange', () => { told.done = true; }, {once: true});
  };
  const refused = kindOf.call(el, types).refused;
  if (refused) return {refused};
  const a = activeIn(el);
  if (!a || !within(a, el)) return {focus: false};
  if (part) {
    // Its own text: a block it holds (a nested list) and the islands at its
    // ends stay.
    const root = el.getRootNode();
    const sel = (root !== doc && root.getSelection && root.getSelection()) || doc.getSelection();
    const own = partRange.call(part);
    const r = doc.createRange();
    r.setStart(own[0], own[1]);
    r.setEnd(own[0], own[2]);
    sel.removeAllRanges();
    sel.addRange(r);
    selectionTold();
  } else if (el.localName === 'input' || el.localName === 'textarea') {
    let all = el.value === '';
    try { all = all || (el.selectionStart === 0 && el.selectionEnd === el.value.length); } catch (e) {}
    if (!all) el.select();
  } else if (el.isContentEditable && /\S/.test(el.textContent)) {
    const root = el.getRootNode();
    const sel = (root !== doc && root.getSelection && root.getSelection()) || doc.getSelection();
    const outside = (r, start) => {
      const part = doc.createRange();
      part.selectNodeContents(el);
      if (start) part.setEnd(r.startContainer, r.startOffset); else part.setStart(r.endContainer, r.endOffset);
      return /\S/.test(part.toString());
    };
    let all = false;
    if (sel && sel.rangeCount > 0) {
      const r = sel.getRangeAt(0);
      all = el.contains(r.startContainer) && el.contains(r.endContainer) && !outside(r, true) && !outside(r, false);
    }
    if (sel && !all) {
      const r = doc.createRange();
      r.selectNodeContents(el);
      sel.removeAllRanges();
      sel.addRange(r);
      selectionTold();
    }
  }
  if (!more) return {focus: true};
  if (part) {
    const markup = el.innerHTML;
    const path = [];
    for (let n = part; n && n !== el && path.length < 1000; n = n.parentElement)
      path.unshift(Array.prototype.indexOf.call(n.parentElement.children, n));
    const view = doc.defaultView || window;
    const plain = view.getComputedStyle(el).webkitUserModify === 'read-write-plaintext-only' &&
                  markup.length <= 1000000 ? el.innerText : null;
    return {focus: true, held: valueOf(part), outside: outside.call(el, part), path, plain,
            markup: markup.length <= 1000000 ? markup : null, one_line: false, area: true,
            room: room.call(el, types), watched: false, counted: false, watching: false};
  }
  const held = valueOf(el);
  let counted = false;
  if (held !== '') {
    try {
      countInputs.call(el, true);
      counted = true;
    } catch (e) {}
  }
  const watched = el.localName === 'input' || el.localName === 'textarea';
  const answer = {focus: true, held, one_line: !(el.localName === 'textarea' || el.isContentEditable),
                  area: el.isContentEditable, room: room.call(el, types), watched, counted, watching: false};
  if (watchFocus && watched) {
    answer.watching = true;
    try { watchFocus.call(el, types, held); } catch (e) {}
  }
  return answer;
}
