// On the field `this`, given the text the model typed (`text`): for any
// field but a date or time one (the keys of `types.formats`, `types` being
// the input types that take text: each type with the format it is given in)
// null; for a date, time,
// datetime-local, month or week field it reads the text in the field's own
// format and sets it the way a user's edit does (the value, then input and
// change events), giving {"ok": true} when the field holds it and
// {"ok": false, "type", "format"} when it does not. A read-only or disabled
// field is left as it is: {"refused": its state}.

function (types, text) {
  'use strict';
  const el = this;
  if (!el || el.localName !== 'input') return null;
  const type = String(el.type || '').toLowerCase();
  const formats = types.formats;
  if (!Object.prototype.hasOwnProperty.call(formats, type)) return null;
  if (el.disabled || el.readOnly) return {refused: el.disabled ? 'disabled' : 'read-only'};
  const pad = (n, w) => String(n).padStart(w, '0');
  const ymd = (y, m, d) => (m >= 1 && m <= 12 && d >= 1 && d <= 31) ? pad(y, 4) + '-' + pad(m, 2) + '-' + pad(d, 2) : null;
  const dayFirst = () => {
    try {
      const parts = new Intl.DateTimeFormat(navigator.language).formatToParts(new Date(2000, 10, 22));
      return parts.findIndex(p => p.type === 'day') < parts.findIndex(p => p.type === 'month');
    } catch (e) { return false; }
  };
  const dateOf = (t) => {
    let m = /^(\d{4})[-\/.](\d{1,2})[-\/.](\d{1,2})$/.exec(t);
    if (m) return ymd(+m[1], +m[2], +m[3]);
    m = /^(\d{1,2})[-\/.](\d{1,2})[-\/.](\d{4})$/.exec(t);
    if (m) return dayFirst() ? ymd(+m[3], +m[2], +m[1]) : ymd(+m[3], +m[1], +m[2]);
    return null;
  };
  const timeOf = (t) => {
    const m = /^(\d{1,2})[:.](\d{2})(?::(\d{2})(\.\d{1,3})?)?\s*(?:([ap])\.?\s*m?\.?)?$/i.exec(t);
    if (!m) return null;
    let h = +m[1];
    if (m[5]) {
      if (h < 1 || h > 12) return null;
      h = h % 12 + (m[5].toLowerCase() === 'p' ? 12 : 0);
    }
    if (h > 23 || +m[2] > 59 || (m[3] && +m[3] > 59)) return null;
    return pad(h, 2) + ':' + m[2] + (m[3] ? ':' + m[3] + (m[4] || '') : '');
  };
  const read = (t) => {
    if (t === '') return '';
    if (type === 'date') return dateOf(t);
    if (type === 'time') return timeOf(t);
    if (type === 'datetime-local') {
      const m = /^(\S+?)(?:T|\s+)(\S.*)$/.exec(t);
      if (!m) return null;
      const d = dateOf(m[1]), h = timeOf(m[2].trim());
      return d && h ? d + 'T' + h : null;
    }
    if (type === 'month') {
      let m = /^(\d{4})[-\/.](\d{1,2})$/.exec(t);
      if (!m) { m = /^(\d{1,2})[-\/.](\d{4})$/.exec(t); if (m) m = [m[0], m[2], m[1]]; }
      return m && +m[2] >= 1 && +m[2] <= 12 ? pad(+m[1], 4) + '-' + pad(+m[2], 2) : null;
    }
    const m = /^(\d{4})-?W(\d{1,2})$/i.exec(t);
    return m ? pad(+m[1], 4) + '-W' + pad(+m[2], 2) : null;
  };
  const want = read(String(text).trim());
  if (want !== null && el.value === want) return {ok: true};
  if (want !== null) {
    const view = (el.ownerDocument && el.ownerDocument.defaultView) || window;
    Object.getOwnPropertyDescriptor(view.HTMLInputElement.prototype, 'value').set.call(el, want);
    if (want === '' ? el.value === '' : el.value !== '') {
      el.dispatchEvent(new view.Event('input', {bubbles: true, composed: true}));
      el.dispatchEvent(new view.Event('change', {bubbles: true}));
      return {ok: true};
    }
  }
  return {ok: false, type: type, format: formats[type]};
}
