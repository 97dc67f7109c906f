// Whether the text field `f` is the next box of the same value as the
// text field `p` (a code, a card number or a date split in boxes): never
// boxes under two group names; when autocomplete tokens of both name one
// split value (for one use: not a home phone and a work phone); else never when the
// two have names of their own that differ (Adults and Children, State and
// ZIP) other than in their numbers ("Code 1", "Code 2") or as the parts of
// a date; then when they are boxes of one labelled group (or one
// aria-labelledby), or of one length limit side by side on a line; never
// fields the tokens or the type tell apart. Reads the two fields and their
// groups; changes nothing. Returns a boolean.

function (p, f) {
  'use strict';
  const split = ['one-time-code', 'cc-number', 'cc-exp', 'bday', 'tel', 'postal-code'];
  const hints = ['shipping', 'billing', 'home', 'work', 'mobile', 'fax', 'pager', 'webauthn'];
  // The value a field's autocomplete tokens name ("section hints name":
  // a home phone is not a work phone), its parts named as the whole
  // ("bday-day": "bday"); "" for none.
  const token = (e) => {
    const all = String(e.getAttribute('autocomplete') || '').trim().toLowerCase().split(/\s+/);
    const t = all.filter((x) => x && !hints.includes(x));
    let name = t.filter((x) => !x.startsWith('section-')).pop() || '';
    if (name === 'on' || name === 'off') return '';
    for (const whole of ['cc-exp', 'bday', 'tel']) if (name.startsWith(whole)) name = whole;
    const kind = all.filter((x) => hints.includes(x)).join(' ');
    return name ? (t.find((x) => x.startsWith('section-')) || '') + ' ' + kind + ' ' + name : '';
  };
  const splits = (k) => split.includes(k.split(' ').pop());
  // A field's own name, its numbers (and ordinals) left out; the parts of
  // a date as one.
  const ownName = (e) => {
    let n = String(e.getAttribute('aria-label') || '').trim();
    const by = String(e.getAttribute('aria-labelledby') || '').trim();
    if (!n && !by && e.labels && e.labels.length) n = String(e.labels[0].textContent || '');
    if (!n && !by) n = String(e.getAttribute('title') || '');
    n = n.toLowerCase().replace(/[0-9]+(?:st|nd|rd|th)?/g, ' ')
        .replace(/(^|[^\p{L}])(?:first|second|third|fourth|fifth|sixth|seventh|eighth|ninth|tenth)(?![\p{L}])/gu, '$1 ')
        .replace(/[^\p{L}]+/gu, ' ').trim().slice(0, 200);
    return n.replace(/(^| )(day|month|year|dd|mm|yy|yyyy)(?= |$)/g, '$1#date');
  };
  const group = (e) => e.parentElement && e.parentElement.closest('fieldset, [role="group"]');
  const labelled = (g) => {
    const l = g.localName === 'fieldset' && g.querySelector(':scope > legend');
    return !!((l && l.textContent.trim()) || String(g.getAttribute('aria-label') || '').trim() ||
              g.getAttribute('aria-labelledby'));
  };
  const g = group(p), h = group(f);
  // Boxes under two group names are two values (an email code and a phone
  // code), whatever their tokens.
  if (g && h && g !== h && labelled(g) && labelled(h)) return false;
  const x = token(p), y = token(f);
  if (x && y) return x === y && splits(x);
  const np = ownName(p), nf = ownName(f);
  if (np && nf && np !== nf) return false;
  if ((x && !splits(x)) || (y && !splits(y))) return false;
  if (String(p.type) !== String(f.type) || p.inputMode !== f.inputMode) return false;
  const by = String(p.getAttribute('aria-labelledby') || '').trim();
  const limit = (e) => (e.maxLength > 0 ? e.maxLength : 0);
  const box = (e) => limit(e) > 0 && limit(e) <= 6;
  if (by && by === String(f.getAttribute('aria-labelledby') || '').trim() && (x || y || (box(p) && box(f))))
    return true;
  // Boxes marked as one value by a split token and one group name need no
  // length limit: the page moves the focus on itself.
  if (g && g === h && labelled(g) && (x || y || (box(p) && box(f)))) return true;
  if (!box(p) || !box(f)) return false;
  // Boxes of one limit unmarked as one value sit side by side on a line.
  if (limit(p) === limit(f)) {
    const r = p.getBoundingClientRect(), q = f.getBoundingClientRect();
    return Math.min(r.bottom, q.bottom) - Math.max(r.top, q.top) > 0;
  }
  return false;
}
