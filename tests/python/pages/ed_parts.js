// Editable areas of several parts (a paragraph, list items, table cells)
// and editors that read key events themselves. Each area's markup lands in
// window.parts_state[its id] on every input; a frame posts it to its parent.
window.parts_state = {};
const note = (el) => {
  parts_state[el.id] = el.innerHTML;
  if (parent !== window) parent.postMessage({parts: location.origin, id: el.id, html: el.innerHTML}, '*');
};
window.watchArea = (el) => { note(el); el.addEventListener('input', () => note(el)); };
// An editor that keeps its text in its own model and writes it from the keys
// it reads: a letter key without Ctrl or Meta is that letter, Ctrl+A selects
// everything, Backspace deletes, an insertion (a paste, lines) is taken from
// beforeinput. A key or insertion over a selection of the whole text
// replaces it.
window.keyEditor = (el) => {
  el.model = el.textContent;
  const doc = el.ownerDocument, sel = () => (el.getRootNode().getSelection ? el.getRootNode() : doc).getSelection();
  const covers = () => {
    const s = sel();
    if (!s || !s.rangeCount || s.isCollapsed) return false;
    const r = s.getRangeAt(0), all = doc.createRange();
    all.selectNodeContents(el);
    return r.compareBoundaryPoints(Range.START_TO_START, all) <= 0 && r.compareBoundaryPoints(Range.END_TO_END, all) >= 0;
  };
  const render = () => { el.textContent = el.model; sel().collapse(el, el.childNodes.length); note(el); };
  const put = (t) => { el.model = (covers() ? '' : el.model) + t; render(); };
  el.addEventListener('keydown', (e) => {
    (window.keys_seen = window.keys_seen || []).push((e.ctrlKey ? 'ctrl+' : '') + (e.metaKey ? 'meta+' : '') + e.key);
    if ((e.ctrlKey || e.metaKey) && e.key === 'a') { e.preventDefault(); sel().selectAllChildren(el); return; }
    if (e.key === 'Backspace') { e.preventDefault(); el.model = covers() ? '' : el.model.slice(0, -1); render(); return; }
    if (e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey) { e.preventDefault(); put(e.key); }
  });
  el.addEventListener('beforeinput', (e) => { e.preventDefault(); if (e.data) put(e.data); });
  note(el);
};
