// How many times the page in the document of the select `field` shows
// `text` (trimmed, any letter case, as a whole: not inside a longer word,
// "red" in "stored") outside every select, every alert (role alert or
// alertdialog, an assertive live region) and every status line (role
// status, an output), in text an element shows; open shadow roots are read
// too, at most `cap` nodes in all. Changes nothing. Returns a number.

function (field, text, cap) {
  const want = String(text).trim().toLowerCase();
  if (!want) return 0;
  const doc = field.ownerDocument, view = doc.defaultView || window;
  const skip = 'select, datalist, [role="alert"], [role="alertdialog"], [aria-live="assertive"], ' +
      '[role="status"], output';
  const word = /[\p{L}\p{N}_]/u;
  const whole = (data, at) => (at === 0 || !word.test(data[at - 1]) || !word.test(want[0])) &&
      (at + want.length >= data.length || !word.test(data[at + want.length]) || !word.test(want[want.length - 1]));
  const shown = (e) => typeof e.checkVisibility === 'function' ? e.checkVisibility() : e.getClientRects().length > 0;
  let count = 0, left = cap;
  const walk = (root) => {
    const it = doc.createTreeWalker(root, view.NodeFilter.SHOW_ELEMENT | view.NodeFilter.SHOW_TEXT);
    for (let n = it.nextNode(); n && left > 0; n = it.nextNode()) {
      left -= 1;
      if (n.nodeType === 1) {
        if (n.shadowRoot) walk(n.shadowRoot);
        continue;
      }
      const data = n.data.toLowerCase();
      const at = data.indexOf(want);
      if (at < 0) continue;
      const p = n.parentElement;
      if (!p || p.closest(skip) || !shown(p)) continue;
      for (let i = at; i >= 0; i = data.indexOf(want, i + want.length)) if (whole(data, i)) count += 1;
    }
  };
  if (doc.body) walk(doc.body);
  return count;
}
