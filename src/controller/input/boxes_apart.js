// Whether the text fields `p` and `f` say of themselves that they are two
// values, so that a text the page moves on with from `p` to `f` is never
// spread over them: boxes under two group names, boxes whose own names
// tell them apart (Adults and Children, Phone and Alternate phone,
// placeholders Your initials and Partner's initials; numbers, ordinals
// and masks aside, the parts of a date as one), fields of two kinds, or of
// two autocomplete values (the parts of one value, such as tel-area-code
// and tel-local or cc-exp-month and cc-exp-year, are one; a token on one
// alone tells nothing). Whether they are one value is what the page does
// with them (box_rows.cpp). Reads the two fields and their groups; changes
// nothing. Returns a boolean.

function (p, f) {
  'use strict';
  const hints = ['shipping', 'billing', 'home', 'work', 'mobile', 'fax', 'pager', 'webauthn'];
  // The values whose parts autocomplete tokens name (an extension is no
  // part of the number).
  const wholes = ['tel', 'cc-exp', 'bday'];
  // A field's autocomplete token, with its section and hints ("section
  // hints name": a home phone is not a work phone), and the whole it is a
  // part of ("cc-exp-month": "cc-exp"); null for none.
  const token = (e) => {
    const all = String(e.getAttribute('autocomplete') || '').trim().toLowerCase().split(/\s+/);
    const t = all.filter((x) => x && !hints.includes(x));
    const name = t.filter((x) => !x.startsWith('section-')).pop() || '';
    if (!name || name === 'on' || name === 'off') return null;
    const kind = (t.find((x) => x.startsWith('section-')) || '') + ' ' + all.filter((x) => hints.includes(x)).join(' ');
    const whole = name === 'tel-extension' ? '' : wholes.find((w) => name.startsWith(w + '-'));
    return {name, kind, whole: whole || ''};
  };
  // A field's own name, its numbers (and ordinals) left out; the parts of
  // a date as one.
  const ownName = (e) => {
    let n = String(e.getAttribute('aria-label') || '').trim();
    const by = String(e.getAttribute('aria-labelledby') || '').trim();
    if (!n && by) {
      const root = e.getRootNode();
      n = by.split(/\s+/).map((id) => { const l = root.getElementById && root.getElementById(id); return l ? l.textContent : ''; })
          .join(' ');
    }
    if (!n && e.labels && e.labels.length) n = String(e.labels[0].textContent || '');
    if (!n) n = String(e.getAttribute('title') || '');
    // A placeholder names a field as well (Your initials, Partner's
    // initials); the digits, marks, letter masks and short samples it
    // shows for the characters to come ("555", "XXX", "MM", "DE89") are no
    // names.
    if (!n) {
      n = String(e.getAttribute('placeholder') || '').replace(/(^|[^\p{L}])(\p{L})\2*(?![\p{L}])/gu, '$1 ');
      if (!/\p{L}{3}/u.test(n)) n = '';
    }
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
  if (g && h && g !== h && labelled(g) && labelled(h)) return true;
  const x = token(p), y = token(f);
  if (x && y && x.whole && x.whole === y.whole && x.kind === y.kind && x.name !== y.name) return false;
  if (x && y && !(x.name === y.name && x.kind === y.kind)) return true;
  return ownName(p) !== ownName(f) || String(p.type) !== String(f.type) || p.inputMode !== f.inputMode;
}
