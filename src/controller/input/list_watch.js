// On the element `this` a text is about to go into, before its keys: from
// now on, notes when a key the browser sent last reached its document, when
// a list the element controls last changed (a list box or suggestion list
// named by its aria-controls, aria-owns or active option, or by those of
// the combobox around it), and what the page drew anew outside the element
// (the elements it added, linked to the element or not, and when they last
// changed, and those it added after the last key) and the selects it
// changed. One watch per element (kept in a
// WeakMap on globalThis); a new one ends the old, and each ends by itself
// after `limit` ms.

function (limit) {
  'use strict';
  const el = this, doc = el.ownerDocument, view = doc.defaultView || window;
  const now = () => view.performance.now();
  const watches = globalThis.__quorvelListWatch || (globalThis.__quorvelListWatch = new WeakMap());
  const old = watches.get(el);
  if (old) old.off();
  const root = el.getRootNode();
  const combo = el.parentElement ? el.parentElement.closest('[role="combobox"]') : null;
  const owners = combo ? [el, combo] : [el];
  const byId = (id) => (root.getElementById ? root.getElementById(id) : null) || doc.getElementById(id);
  const ids = (e, name) => String(e.getAttribute(name) || '').split(/\s+/).filter(Boolean);
  const lists = () => {
    const found = new Set();
    for (const o of owners) {
      for (const name of ['aria-controls', 'aria-owns'])
        for (const id of ids(o, name)) { const l = byId(id); if (l && l !== el && !l.contains(el)) found.add(l); }
      for (const id of ids(o, 'aria-activedescendant')) {
        const a = byId(id), l = a && (a.closest('[role="listbox"],[role="grid"],[role="tree"],[role="menu"]') ||
                                       a.parentElement);
        if (l && l !== el && !l.contains(el)) found.add(l);
      }
    }
    return Array.from(found);
  };
  const linking = /^aria-(activedescendant|expanded|controls|owns)$/;
  const w = {key: now(), first: -1, change: -1, drawn: -1, lists, owners, added: [], fresh: [],
             selects: new Set()};
  const onKey = (e) => {
    if (!e.isTrusted) return;
    w.key = now();
    w.fresh = [];
    if (w.first < 0) w.first = w.key;
  };
  const onChange = (e) => { if (e.target && e.target.localName === 'select') w.selects.add(e.target); };
  const drawn = (records) => {
    for (const r of records) {
      const t = r.target;
      if (el.contains(t) || (t.nodeType === 1 && t.contains(el))) continue;
      const select = t.nodeType === 1 ? t.closest('select') : null;
      if (select) w.selects.add(select);
      let mark = w.added.some((a) => a.contains(t));
      if (r.type === 'childList') {
        for (const n of r.addedNodes) {
          if (n.nodeType !== 1 || n.contains(el)) continue;
          if (w.added.length < 200) w.added.push(n);
          if (w.first >= 0 && w.fresh.length < 200) w.fresh.push(n);
          mark = true;
        }
      }
      if (mark && w.first >= 0) w.drawn = now();
    }
  };
  const seen = (records) => {
    drawn(records);
    const ls = lists();
    for (const r of records) {
      if (owners.includes(r.target) ? linking.test(r.attributeName || '')
          : ls.some((l) => l.contains(r.target) || Array.from(r.addedNodes).some((n) => n.contains(l)))) {
        w.change = now();
        return;
      }
    }
  };
  const observer = new view.MutationObserver(seen);
  const places = root === doc ? [doc] : [root, doc];
  for (const p of places)
    observer.observe(p, {subtree: true, childList: true, attributes: true, characterData: true});
  for (const type of ['keydown', 'input']) view.addEventListener(type, onKey, true);
  view.addEventListener('change', onChange, true);
  const ending = view.setTimeout(() => w.off(), limit);
  w.off = () => {
    observer.disconnect();
    for (const type of ['keydown', 'input']) view.removeEventListener(type, onKey, true);
    view.removeEventListener('change', onChange, true);
    view.clearTimeout(ending);
    if (watches.get(el) === w) watches.delete(el);
  };
  watches.set(el, w);
  return true;
}
