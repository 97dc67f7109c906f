// What the list watch of `this` (list_watch.js) saw up to now: {"lists":
// whether the element controls a list now, "changed": whether one changed
// after the last key, "still": ms since it last changed (when it did),
// "since_key": ms since the last key, "busy": whether a list shows it is
// still at work (aria-busy, a spinner or another animation running in it,
// only options not to be chosen drawn since the last key),
// "option": the text of the option a
// list shows as active (the element's active descendant, else the one
// selected option of a list of single choice), when one is shown,
// "matches": whether that option holds `text` (any letter case and accents;
// true when no option is shown), "drawn": whether the page drew anew
// outside the element since the first key, "drawn_still": ms since that
// last changed, "drawn_after_key": whether it changed after the last key,
// "suggests": whether the element offers suggestions of the page's own (a
// combobox, aria-autocomplete, aria-haspopup, a list it controls or owns,
// autocomplete="off"), "options": the texts of the options the lists and
// what was drawn show (at most 50), "open_empty": whether a list the
// element controls is shown holding no option (in a listbox, no
// role="option")}; null without a watch. With `end`
// (right after Enter) the watch ends and the answer is {"field": what the
// element holds, null when it is gone or hidden, "select": what a select
// the page changed since the keys holds, null for none, "options"}.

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
  const busy = ls.concat(w.added.filter((a) => a.isConnected)).some((l) => l.closest('[aria-busy="true"]') ||
      l.querySelector('[aria-busy="true"]') || l.getAnimations({subtree: true}).some((a) => a.playState === 'running'));
  // Rows drawn after the last key that are all options not to be chosen
  // (a "searching" row while the list loads) show it at work too.
  const rows = w.fresh.filter((e) => e.isConnected && shown(e) && e.matches('[role="option"], li'));
  const waiting = rows.length > 0 && rows.every((e) => e.getAttribute('aria-disabled') === 'true');
  const plain = (v) => String(v).normalize('NFKD').replace(/\p{M}/gu, '').replace(/\s+/g, ' ').trim().toLowerCase();
  const matches = !shownText || plain(shownText).includes(plain(text || ''));
  const tidy = (v) => String(v || '').replace(/\s+/g, ' ').trim().slice(0, 200);
  const items = '[role="option"], li, option';
  if (!end) {
    const texts = new Set();
    for (const root of ls.concat(w.added.filter((a) => a.isConnected && shown(a)))) {
      for (const o of [root].filter((r) => r.matches(items)).concat(Array.from(root.querySelectorAll(items)))) {
        if (texts.size >= 50) break;
        if (shown(o) && tidy(o.textContent)) texts.add(tidy(o.textContent));
      }
    }
    w.options = Array.from(texts);
  }
  if (end) {
    w.off();
    const el = this;
    const field = el.isConnected && shown(el)
        ? tidy('value' in el && typeof el.value === 'string' ? el.value : el.innerText) : null;
    const select = Array.from(w.selects).find((e) => e.isConnected && e.selectedOptions.length);
    return {field, select: select ? Array.from(select.selectedOptions).map((o) => tidy(o.text)).join(', ') : null,
            options: w.options || []};
  }
  // A listbox's options are its role="option" items: a row of it without
  // that role ("Searching…") is none.
  const openEmpty = ls.some(shown) && !ls.some((l) =>
    Array.from(l.querySelectorAll(l.matches('[role="listbox"]') ? '[role="option"]' : items)).some(shown));
  const combo = this.closest('[role="combobox"]');
  const suggests = !!combo || ['aria-autocomplete', 'aria-haspopup', 'aria-controls', 'aria-owns']
      .some((a) => this.hasAttribute(a)) || String(this.getAttribute('autocomplete')).toLowerCase() === 'off';
  return {lists: ls.length > 0, changed: w.change >= w.key, still: t - w.change, since_key: t - w.key,
          option: shownText || null, matches, busy: busy || waiting, drawn: w.drawn >= 0, drawn_still: t - w.drawn,
          drawn_after_key: w.drawn >= w.key, suggests, options: w.options, open_empty: openEmpty};
}
