// What the list watch of `this` (list_watch.js) saw up to now: {"lists":
// whether the element controls a list now, "changed": whether one changed
// after the last key, "still": ms since it last changed (when it did),
// "since_key": ms since the last key, "busy": whether a list shows it is
// still at work (aria-busy, a spinner or another animation running in it),
// "option": the text of the option a
// list shows as active (the element's active descendant, else the one
// selected option of a list of single choice), when one is shown,
// "matches": whether that option holds `text` (any letter case and accents;
// true when no option is shown)}; null without a watch. The watch ends
// with `end`, or when there is no list.

function (end, text) {
  'use strict';
  const watches = globalThis.__quorvelListWatch;
  const w = watches && watches.get(this);
  if (!w) return null;
  const view = this.ownerDocument.defaultView || window;
  const t = view.performance.now();
  const ls = w.lists();
  const shown = (e) => typeof e.checkVisibility === 'function' ? e.checkVisibility() : e.getClientRects().length > 0;
  let option = null;
  const active = [];
  for (const o of w.owners) {
    const id = o.getAttribute('aria-activedescendant');
    if (!id) continue;
    for (const l of ls) for (const e of l.querySelectorAll('[id]')) if (e.id === id) active.push(e);
  }
  const picked = active.find((e) => e.getAttribute('aria-selected') === 'true') || active[0];
  if (picked) {
    option = picked;
  } else {
    const selected = [];
    for (const l of ls) {
      if (l.getAttribute('aria-multiselectable') === 'true') continue;
      // Options only: a selected tab in a panel the field controls is none.
      for (const e of l.querySelectorAll('[aria-selected="true"]'))
        if (/^(option|treeitem|gridcell|row)$/.test(e.getAttribute('role') || '')) selected.push(e);
    }
    if (selected.length === 1) option = selected[0];
  }
  const shownText = option && shown(option)
      ? String(option.textContent || '').replace(/\s+/g, ' ').trim().slice(0, 200) : '';
  const busy = ls.some((l) => l.closest('[aria-busy="true"]') || l.querySelector('[aria-busy="true"]') ||
      l.getAnimations({subtree: true}).some((a) => a.playState === 'running'));
  const plain = (v) => String(v).normalize('NFKD').replace(/\p{M}/gu, '').replace(/\s+/g, ' ').trim().toLowerCase();
  const matches = !shownText || plain(shownText).includes(plain(text || ''));
  if (end || !ls.length) w.off();
  return {lists: ls.length > 0, changed: w.change >= w.key, still: t - w.change, since_key: t - w.key, busy,
          option: shownText || null, matches};
}
