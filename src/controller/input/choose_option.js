// The option of the select `this` whose shown text or value matches `text`
// (exact, then trimmed and case-insensitive), chosen the way a user's choice
// sets it (focus, the selection, then input and change events): {"chosen":
// whether it stayed chosen}, or {"missing": true, "options", "total"} or
// {"disabled_option": true}, the select left as it was. Right before the
// change, what the page shows is remembered and watched for `limit` ms
// (shown_anew.js), to tell what it shows anew once it answered.

function (text, limit) {
  'use strict';
  const shownAnew = include('controller/input/shown_anew.js');
  const field = this;
  const view = field.ownerDocument.defaultView || window;
  const options = Array.from(field.options);
  const shown = (o) => { const l = o.getAttribute('label'); return l && l.trim() ? l : o.text; };
  const want = String(text), loose = want.trim().toLowerCase();
  const pick = options.find(o => shown(o) === want) || options.find(o => o.value === want) ||
      options.find(o => shown(o).trim().toLowerCase() === loose) ||
      options.find(o => o.value.trim().toLowerCase() === loose);
  if (!pick) {
    return {missing: true, total: options.length,
            options: options.slice(0, 100).map(o => Array.from(shown(o).trim()).slice(0, 80).join(''))};
  }
  if (pick.matches(':disabled')) return {disabled_option: true};
  field.focus();
  if (options.every(o => o.selected === (o === pick))) return {chosen: true};
  shownAnew(field, true, limit);
  // The option chosen, for the watch to tell whether the page set the
  // select back (page_acted.js).
  globalThis.__quorvelShownAnew.get(field).picked = pick;
  if (field.multiple) {
    const set = Object.getOwnPropertyDescriptor(view.HTMLOptionElement.prototype, 'selected').set;
    for (const o of options) set.call(o, o === pick);
  } else {
    Object.getOwnPropertyDescriptor(view.HTMLSelectElement.prototype, 'selectedIndex').set.call(field, pick.index);
  }
  field.dispatchEvent(new view.Event('input', {bubbles: true, composed: true}));
  field.dispatchEvent(new view.Event('change', {bubbles: true}));
  return {chosen: pick.selected};
}
