// A small editor in the editable element `el` that keeps its lines itself
// (`el.model`, from `lines`), hears the input on `hearOn` (a wrapper around
// it, or the window) and draws every line anew on each edit, a `div` each:
// what `shown(lines, at)` makes of its lines once line `at` was edited (by
// default the lines as it holds them). Where it put the caret itself it
// knows the place in its text, and all it shows selected is all it holds;
// the browser's own edits (an undo, an insertion it made itself) it reads
// back from what it shows, unless `el.modelOnly`. `el.told()`,
// when set, hears each change. Given `later`, it draws that many
// milliseconds after an edit (its caret kept where it was meanwhile).
window.redrawingEditor = (el, lines, hearOn, shown, later) => {
  const doc = el.ownerDocument;
  el.model = lines.slice();
  let caret;
  const tell = () => { if (el.told) el.told(); };
  const esc = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;');
  const draw = (at) => {
    const drawn = at === undefined || !shown ? el.model : shown(el.model.slice(), at);
    el.innerHTML = drawn.map((l) => '<div>' + (esc(l) || '<br>') + '</div>').join('');
    tell();
  };
  const pos = (node, off) => {
    let n = node;
    while (n && n.parentNode !== el) n = n.parentNode;
    const last = el.model.length - 1;
    if (!n) return node !== el ? null : off >= el.children.length ? [last, el.model[last].length] : [off, 0];
    const line = Array.prototype.indexOf.call(el.children, n);
    if (node === n) return [line, off === 0 ? 0 : el.model[line].length];
    return [line, off];
  };
  const at = (p) => el.model.slice(0, p[0]).reduce((n, l) => n + l.length + 1, 0) + p[1];
  hearOn.addEventListener('beforeinput', (e) => {
    if (!el.contains(e.target) && e.target !== el) return;
    const root = el.getRootNode();
    const s = (root !== doc && root.getSelection && root.getSelection()) || doc.getSelection();
    if (!s || !s.rangeCount) return;
    const r = s.getRangeAt(0);
    const all = doc.createRange();
    all.selectNodeContents(el);
    const text = el.model.join('\n');
    let s0, s1;
    if (caret && r.collapsed && r.startContainer === caret[0] && r.startOffset === caret[1]) {
      s0 = s1 = caret[2];
    } else if (el.contains(r.startContainer) && r.toString() === all.toString()) {
      // All it shows is selected: all it holds.
      s0 = 0;
      s1 = text.length;
    } else {
      const a = pos(r.startContainer, r.startOffset), b = pos(r.endContainer, r.endOffset);
      if (!a || !b) return;
      s0 = at(a);
      s1 = at(b);
    }
    e.preventDefault();
    let ins = '';
    if (e.inputType === 'insertText') ins = e.data || '';
    else if (e.inputType === 'insertLineBreak' || e.inputType === 'insertParagraph') ins = '\n';
    else if (e.inputType === 'insertFromPaste') ins = e.dataTransfer ? e.dataTransfer.getData('text/plain') : '';
    else if (e.inputType === 'deleteContentBackward' && s0 === s1) s0 = Math.max(0, s0 - 1);
    else if (e.inputType === 'deleteContentForward' && s0 === s1) s1 = Math.min(text.length, s1 + 1);
    const next = text.slice(0, s0) + ins + text.slice(s1);
    el.model = next.split('\n');
    const c = s0 + ins.length;
    const before = next.slice(0, c).split('\n');
    const line = before.length - 1;
    if (later) {
      // The caret at the edit's start until the lines are drawn.
      s.collapse(r.startContainer, r.startOffset);
      caret = [r.startContainer, r.startOffset, c];
      clearTimeout(el.drawing);
      el.drawing = setTimeout(() => { place(line, before, c); el.dispatchEvent(new Event('input', {bubbles: true})); },
                              later);
      return;
    }
    place(line, before, c);
    el.dispatchEvent(new Event('input', {bubbles: true}));
  });
  // Draws the lines, line `line` edited, the caret at `c` (`before`: the
  // text before it, by lines).
  const place = (line, before, c) => {
    draw(line);
    const div = el.children[Math.min(line, el.children.length - 1)];
    const node = div.firstChild && div.firstChild.nodeType === 3 ? div.firstChild : div;
    const off = node === div ? 0 : Math.min(before[line].length, node.data.length);
    const range = doc.createRange();
    range.setStart(node, off);
    range.collapse(true);
    const root = el.getRootNode();
    const s = (root !== doc && root.getSelection && root.getSelection()) || doc.getSelection();
    s.removeAllRanges();
    s.addRange(range);
    caret = [node, off, c];
  };
  // Unless `el.modelOnly`, which only ever draws what it holds.
  el.addEventListener('input', (e) => {
    if (!e.isTrusted || el.modelOnly) return;
    el.model = Array.from(el.children, (c) => c.textContent);
    caret = undefined;
    tell();
  });
  draw();
};

// Each of the editors `kinds` made by `editor(parent, kind, where)` in the
// page, in an open shadow root of the element #host, and the frames the
// page's address names (`frame`: page_frames.js), `tag` telling where the
// page is.
window.placeEditors = (kinds, tag, editor) => {
  for (const k of kinds) editor(document.body, k, tag);
  const root = document.getElementById('host').attachShadow({mode: 'open'});
  root.innerHTML = '<style>.area { width: 300px; border: 1px solid #888; padding: 1px 4px; margin: 2px; white-space: pre-wrap; }</style>';
  for (const k of kinds) editor(root, k, tag + ' shadow');
  placeFrames();
};
