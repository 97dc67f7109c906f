// Whether the box `this` (a checkbox or radio button, or an element with
// aria-checked) ends in the state `want` (a boolean): at once when the
// press's own handlers left it so; otherwise the page has up to `limit`
// milliseconds to bring it there (a switch that flips once its save
// request returns), watched through its attributes and a poll. Changes
// nothing. The wait is an async function's own promise, whatever the page
// made of `Promise`; it resolves to a boolean.

function (want, limit) {
  'use strict';
  const el = this;
  const now = () => (el.localName === 'input' ? el.checked : el.getAttribute('aria-checked') === 'true') === want;
  if (now()) return true;
  const view = el.ownerDocument.defaultView || window;
  return (async () => {
    const t0 = view.performance.now();
    let wake = null, seen = null;
    try {
      seen = new view.MutationObserver(() => { if (wake) wake(); });
      seen.observe(el, {attributes: true});
    } catch (e) { seen = null; }
    try {
      while (!now() && view.performance.now() - t0 < limit)
        await {then: (r) => { wake = r; view.setTimeout(r, 25); }};
    } finally {
      if (seen) seen.disconnect();
    }
    return now();
  })();
}
