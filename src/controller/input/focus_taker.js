// After the focus press on the field `this`: which element took the focus,
// given the element `before` that had it before the press (`through`: the
// field is a widget that takes text through an editable part, or that
// shows the text cursor, and counts only when it is editable itself;
// `given`: the focused element, when it was found inside a closed shadow
// root). {"refused"} when the field turned disabled or read-only; {"took":
// "self"} when the field has it; "inside" when an editable element inside
// the field has it (with the field's text then, "text", and whether nobody
// sees the element, "hidden"), "moved" when the
// page moved it to another editable element in answer to the press (with
// whether the field still shows, "shown", the field's text, and what the
// element is, "what"), and "none" when nothing editable took it through
// this press. "held" is what the element that took it holds, "watched"
// whether it is a text field or text area (which the focus watch applies
// to); "closed" tells that the focus sits on an element that may hold it in
// a closed shadow root. Changes nothing. `types`: the input types that take
// text (field_kind.js).

function (types, before, through, given) {
  'use strict';
  const kindOf = include('controller/input/field_kind.js');
  const editable = include('controller/input/editable.js');
  const activeIn = include('controller/input/active_in.js');
  const within = include('controller/input/node_within.js');
  const valueOf = include('controller/input/value_of.js');
  const field = this;
  const own = kindOf.call(field, types).refused;
  if (own) return {refused: own};
  const a = given || activeIn(field);
  if (!a) return {took: 'none'};
  const closed =
      !given && !editable.call(a, types) && !a.shadowRoot && a.localName !== 'iframe' && a.localName !== 'frame';
  const watched = a.localName === 'input' || a.localName === 'textarea';
  if (a === field)
    return {took: through && !editable.call(a, types) ? 'none' : 'self', held: valueOf(a), watched, closed};
  if (!editable.call(a, types)) return {took: 'none', closed};
  const refused = kindOf.call(a, types).refused;
  const shown = field.isConnected && (field.checkVisibility
      ? field.checkVisibility({opacityProperty: true, visibilityProperty: true}) : field.getClientRects().length > 0);
  const name = String(a.getAttribute('aria-label') || a.getAttribute('placeholder') || a.getAttribute('title') || '')
      .trim().slice(0, 80);
  const what = a.localName === 'textarea' ? 'text area' : a.localName === 'input' ? 'text field' : 'editable area';
  // Where it is: its box in the field's document (through the frames it
  // lies in) meets the field's, or nobody sees it (an editor's hidden text
  // area: no size, transparent, clipped away, off the page's start).
  const up = (n) => { const p = n.parentNode; return p && p.nodeType === 11 ? (p.host || null) : p; };
  const meet = (r, q) => Math.max(0, Math.min(r.right, q.right) - Math.max(r.left, q.left)) *
                         Math.max(0, Math.min(r.bottom, q.bottom) - Math.max(r.top, q.top));
  const boxIn = (n, doc) => {
    const r = n.getBoundingClientRect();
    let x = r.left, y = r.top;
    for (let d = n.ownerDocument, i = 0; d && d !== doc && i < 64; i++) {
      let f = null;
      try { f = d.defaultView && d.defaultView.frameElement; } catch (e) {}
      if (!f) break;
      const b = f.getBoundingClientRect();
      x += b.left + f.clientLeft;
      y += b.top + f.clientTop;
      d = f.ownerDocument;
    }
    return {left: x, top: y, right: x + r.width, bottom: y + r.height};
  };
  const unseen = (n) => {
    const r = n.getBoundingClientRect(), view = n.ownerDocument.defaultView || window;
    if (r.width < 2 || r.height < 2) return true;
    if (n.checkVisibility && !n.checkVisibility({opacityProperty: true, visibilityProperty: true})) return true;
    if (r.right + view.scrollX <= 0 || r.bottom + view.scrollY <= 0) return true;
    const own = view.getComputedStyle(n);
    if (own.clip && own.clip !== 'auto' && (own.position === 'absolute' || own.position === 'fixed')) return true;
    // Fixed outside the window: no scrolling ever shows it.
    if (own.position === 'fixed' && (r.right <= 0 || r.bottom <= 0 || r.left >= view.innerWidth ||
                                     r.top >= view.innerHeight)) return true;
    for (let p = up(n), i = 0; p && p.nodeType === 1 && i < 4096; p = up(p), i++) {
      const st = view.getComputedStyle(p);
      if (st.overflowX !== 'visible' || st.overflowY !== 'visible') {
        if (meet(r, p.getBoundingClientRect()) < 2) return true;
      }
    }
    return false;
  };
  if (within(a, field)) return {took: 'inside', refused, text: valueOf(field), held: valueOf(a), hidden: unseen(a)};
  // The focus that only stayed where it was counts for a widget whose own
  // hidden text area kept it (an editor pressed again after an edit).
  if (a === before) {
    let own = false;
    for (let el = up(field), i = 0; el && el.nodeType === 1 && i < 16 && !own; el = up(el), i++) {
      if (el === field.ownerDocument.body || el === field.ownerDocument.documentElement) break;
      own = el.contains(a);
    }
    if (!through || !own || !unseen(a)) return {took: 'none'};
  }
  const place = meet(boxIn(a, field.ownerDocument), field.getBoundingClientRect()) > 0 || unseen(a);
  return {took: 'moved', refused, shown, text: valueOf(field), held: valueOf(a), what, name, place,
          hidden: unseen(a), watched};
}
