// Whether the select `this` shows the option `text` names (found as the
// choice finds it), and what the page shows anew since the choice
// (shown_anew.js, its watch ended): {"held": whether it does, "now": the
// text of the option it shows (of those it shows, joined with ", "),
// "added", "gone"}. A select the page drew anew in its place (the one
// select of the same id, else of the same name, where it lay) is read in
// its stead; one gone with none or several in its place holds what it
// held. Changes nothing else.

function (text) {
  'use strict';
  const shownAnew = include('controller/input/shown_anew.js');
  const anew = shownAnew(this, false, 0) || {added: [], gone: [], root: null};
  const old = this;
  const same = (s) => s !== old && s.isConnected && (old.id ? s.id === old.id : !!old.name && s.name === old.name);
  const stead = old.isConnected || !anew.root || (!old.id && !old.name) ? []
      : Array.from(anew.root.querySelectorAll('select')).filter(same);
  const field = stead.length === 1 ? stead[0] : old;
  const label = (o) => { const l = o.getAttribute('label'); return l && l.trim() ? l : o.text; };
  const want = String(text), loose = want.trim().toLowerCase();
  const options = Array.from(field.options);
  const pick = options.find(o => label(o) === want) || options.find(o => o.value === want) ||
      options.find(o => label(o).trim().toLowerCase() === loose) ||
      options.find(o => o.value.trim().toLowerCase() === loose);
  const now = Array.from(field.selectedOptions).slice(0, 3).map((o) => label(o).replace(/\s+/g, ' ').trim());
  return {held: !!(pick && pick.selected), now: now.join(', '), added: anew.added, gone: anew.gone};
}
