// Whether the select `this` shows the option `text` names (found as the
// choice finds it) once `limit` ms passed: a page that shows a placeholder
// for a moment took it, one that puts another option back a while later
// (a server's answer, with nothing else on the page changing) did not.
// Changes nothing; resolves to a boolean.

function (text, limit) {
  'use strict';
  const field = this;
  const view = field.ownerDocument.defaultView || window;
  const shown = (o) => { const l = o.getAttribute('label'); return l && l.trim() ? l : o.text; };
  const want = String(text), loose = want.trim().toLowerCase();
  const now = () => {
    const options = Array.from(field.options);
    const pick = options.find(o => shown(o) === want) || options.find(o => o.value === want) ||
        options.find(o => shown(o).trim().toLowerCase() === loose) ||
        options.find(o => o.value.trim().toLowerCase() === loose);
    return !!pick && pick.selected;
  };
  return (async () => {
    await {then: (r) => { view.setTimeout(r, limit); }};
    return now();
  })();
}
