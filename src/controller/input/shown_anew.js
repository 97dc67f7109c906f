// What the page shows anew around an action on the element `field`: with
// `start`, remembers the text the page shows now (in the document of
// `field` and the shadow root it lies in) and from then on notes the nodes
// the page adds, changes or shows or hides, for at most `limit` ms (one
// watch per element, kept in a WeakMap on globalThis; a new one ends the
// old) and answers true. Else ends the watch and answers {"added": the
// lines the page shows now that it did not show before, "gone": those it
// showed before and shows no more}, each line once, trimmed, at most
// `most` of each and 160 characters of a line, none inside `field` nor of
// an element around it, and "root": the document or shadow root `field`
// lay in when the watch began; null without a watch. The watch keeps, in
// "t0" and "last", when it began and when it last saw the page change
// (the page's clock), in "times" how many times it saw each element
// change and when last, and "take" notes what the page changed up to now.

function (field, start, limit) {
  'use strict';
  const most = 4, chars = 160, nodes = 400;
  const doc = field.ownerDocument, view = doc.defaultView || window;
  const watches = globalThis.__quorvelShownAnew || (globalThis.__quorvelShownAnew = new WeakMap());
  const root = field.getRootNode();
  const places = root === doc ? [doc] : [root, doc];
  const tidy = (t) => String(t || '').replace(/\s+/g, ' ').trim();
  const textOf = (r) => r === doc ? (doc.body ? doc.body.innerText : '')
      : Array.from(r.children).map((c) => c.innerText || '').join('\n');
  const pageText = (ps) => ps.map(textOf).join('\n').split('\n').map(tidy).join('\n');
  if (start) {
    const old = watches.get(field);
    if (old) old.off();
    const w = {before: pageText(places), touched: new Set(), removed: [], root, places,
               t0: view.performance.now(), last: null, times: new Map()};
    w.note = (records) => {
      if (records.length) w.last = view.performance.now();
      // How many times each element changed, a batch of records once.
      const changed = new Set(records.map((r) => r.target.nodeType === 1 ? r.target : r.target.parentNode));
      for (const e of changed) {
        if (!e || (!w.times.has(e) && w.times.size >= nodes)) continue;
        const seen = w.times.get(e);
        w.times.set(e, {n: seen ? seen.n + 1 : 1, at: w.last});
      }
      for (const r of records) {
        if (w.touched.size + w.removed.length > nodes) return;
        if (r.type === 'childList') {
          for (const n of r.addedNodes) w.touched.add(n);
          for (const n of r.removedNodes) w.removed.push(n.textContent || '');
        } else {
          w.touched.add(r.target);
          if (r.type === 'characterData') w.removed.push(r.oldValue || '');
        }
      }
    };
    const observer = new view.MutationObserver(w.note);
    for (const p of places)
      observer.observe(p, {subtree: true, childList: true, attributes: true, characterData: true,
                           characterDataOldValue: true});
    w.take = () => w.note(observer.takeRecords());
    const ending = view.setTimeout(() => w.off(), limit);
    w.off = () => {
      w.note(observer.takeRecords());
      observer.disconnect();
      view.clearTimeout(ending);
      if (watches.get(field) === w) watches.delete(field);
    };
    watches.set(field, w);
    return true;
  }
  const w = watches.get(field);
  if (!w) return null;
  w.off();
  const after = pageText(w.places);
  const shown = (e) => typeof e.checkVisibility === 'function' ? e.checkVisibility() : e.getClientRects().length > 0;
  const added = new Set(), gone = new Set();
  const put = (set, text, was, is) => {
    for (const line of String(text || '').split('\n')) {
      const t = tidy(line);
      if (t && set.size < most && w.before.includes(t) === was && after.includes(t) === is)
        set.add(Array.from(t).slice(0, chars).join(''));
    }
  };
  for (const n of w.touched) {
    const e = n.nodeType === 1 ? n : n.parentElement;
    if (!e || !e.isConnected || e.contains(field) || field.contains(e) || e.closest('select, datalist')) continue;
    if (shown(e)) put(added, e.innerText, false, true);
    else put(gone, e.textContent, true, false);
  }
  for (const t of w.removed) put(gone, t, true, false);
  return {added: Array.from(added), gone: Array.from(gone), root: w.root};
}
