// Whether the select `this` shows the option `text` names (found as the
// choice finds it): true, or false; or, where the page set a select of one
// choice back on its placeholder (a first option with no value, or
// disabled) and now shows the option's text outside it more often than the
// `shown` times it did before the choice (null: not counted), {"placeholder":
// the placeholder's text, "option": the option's}, as a menu that adds what
// was chosen elsewhere does. Changes nothing.

function (text, shown, cap) {
  'use strict';
  const field = this;
  const shownOutside = include('controller/input/shown_outside.js');
  const label = (o) => { const l = o.getAttribute('label'); return l && l.trim() ? l : o.text; };
  const want = String(text), loose = want.trim().toLowerCase();
  const options = Array.from(field.options);
  const pick = options.find(o => label(o) === want) || options.find(o => o.value === want) ||
      options.find(o => label(o).trim().toLowerCase() === loose) ||
      options.find(o => o.value.trim().toLowerCase() === loose);
  if (pick && pick.selected) return true;
  const first = options[0];
  if (!pick || typeof shown !== 'number' || field.multiple || field.selectedIndex !== 0 ||
      !(first.value === '' || first.disabled)) return false;
  if (shownOutside(field, label(pick), cap) <= shown) return false;
  const tidy = (s) => s.replace(/\s+/g, ' ').trim();
  return {placeholder: tidy(label(first)), option: tidy(label(pick))};
}
