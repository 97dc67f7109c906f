// Fields that make something of what is typed into them, by id: some keep
// what the text means and only format it, some change its value. Each works
// the same whether the text arrives at once or key by key. Used by
// vd_verdict.html and its frame.
window.vdFormat = (root) => {
  const $ = (id) => root.getElementById ? root.getElementById(id) : root.querySelector('#' + id);
  const on = (id, fn) => {
    const el = $(id);
    if (el) el.addEventListener('input', () => fn(el));
  };
  const digits = (v) => v.replace(/\D/g, '');
  const set = (el, v, caret) => { el.value = v; if (caret !== undefined) el.setSelectionRange(caret, caret); };
  // Changed values.
  on('lucky', (el) => { const v = el.dataset.added ? el.value.slice(1) : el.value; el.dataset.added = 1; set(el, '1' + v); });
  on('tally', (el) => {
    const v = el.dataset.added ? el.value.slice(0, -1) : el.value;
    el.dataset.added = 1;
    set(el, v + '0', v.length);
  });
  on('echo', (el) => {
    const raw = el.dataset.raw || '';
    const v = raw ? el.value.slice(0, el.value.length - raw.length) : el.value;
    el.dataset.raw = v;
    set(el, v + v, v.length);
  });
  on('signer', (el) => set(el, '-' + el.value.replace(/^-/, '')));
  on('digits', (el) => set(el, digits(el.value)));
  on('shout', (el) => set(el, el.value.toUpperCase()));
  // Marks between words changed or added, words and digits put beside.
  on('comparison', (el) => set(el, el.value.replace('>', '<')));
  on('email', (el) => set(el, el.value.replace('@', ' ')));
  {
    // Closes every bracket that comes in, after the caret, as code boxes do.
    const el = $('formula');
    if (el) el.addEventListener('input', (e) => {
      const opened = String(e.data || '').split('(').length - 1;
      const at = el.selectionStart;
      if (opened) el.setRangeText(')'.repeat(opened), at, at, 'start');
    });
  }
  on('thousands', (el) => {
    const d = digits(el.value.replace(/ 000$/, ''));
    set(el, d ? d + ' 000' : '', d.length);
  });
  on('town', (el) => {
    const d = el.value.replace(/, Texas$/, '');
    set(el, d ? d + ', Texas' : '', d.length);
  });
  on('intl', (el) => {
    const d = digits(el.value).replace(/^44/, '');
    set(el, d ? `+44 ${d.slice(0, 3)} ${d.slice(3, 6)} ${d.slice(6)}`.trim() : '');
    el.setSelectionRange(el.value.length, el.value.length);
  });
  on('clipped', (el) => { if (el.value.length > 149999) set(el, el.value.slice(0, 149999)); });
  // A city field that completes the typed start inline, the rest selected.
  on('city', (el) => {
    const full = 'new york', typed = el.value;
    if (typed && full.startsWith(typed.toLowerCase()) && typed.length < full.length) {
      el.value = full;
      el.setSelectionRange(typed.length, full.length);
    }
  });
  // Masks that show their affix as soon as they are focused.
  const mask = (id, shown, fn) => {
    const el = $(id);
    if (!el) return;
    el.addEventListener('focus', () => { if (!el.value) el.value = shown; });
    on(id, fn);
  };
  mask('mobile', '+1 ', (el) => {
    const d = digits(el.value.replace(/^\+1\s*/, '')).slice(0, 10);
    set(el, '+1 ' + (d.length > 6 ? `(${d.slice(0, 3)}) ${d.slice(3, 6)}-${d.slice(6)}` : d));
  });
  mask('money', '$', (el) => set(el, '$' + digits(el.value)));
  // Formatted values.
  on('amount', (el) => set(el, digits(el.value) ? Number(digits(el.value)).toLocaleString('en-US') : ''));
  on('card', (el) => set(el, digits(el.value).slice(0, 16).replace(/(\d{4})(?=\d)/g, '$1 ')));
  on('date', (el) => set(el, el.value.replace(/[.-]/g, '/')));
  on('phone', (el) => {
    const d = digits(el.value).slice(0, 10);
    set(el, d.length > 6 ? `(${d.slice(0, 3)}) ${d.slice(3, 6)}-${d.slice(6)}` : d);
  });
  on('total', (el) => {
    const whole = digits(el.value.split('.')[0]);
    set(el, whole ? whole + '.00' : '', whole.length);
  });
  // A month padded, an hour written out, decimal zeros dropped, a mask
  // that fixes the country code and drops the one typed.
  on('expiry', (el) => set(el, el.value.replace(/^(\d)\//, '0$1/')));
  on('start', (el) => { if (/^\d{1,2}$/.test(el.value)) set(el, el.value.padStart(2, '0') + ':00'); });
  on('price', (el) => { if (/^\d+\.\d{2}$/.test(el.value)) set(el, String(Number(el.value))); });
  on('usphone', (el) => {
    if (/^\+1?$/.test(el.value)) return;
    const d = digits(el.value.replace(/^\+1\s*/, '')).slice(0, 10);
    set(el, d.length > 6 ? `(${d.slice(0, 3)}) ${d.slice(3, 6)}-${d.slice(6)}` : d);
  });
  // A date whose month and day are padded, an amount in Arabic-Indic
  // digits, a name whose spaces are taken out.
  on('isodate', (el) => set(el, el.value.replace(/-(\d)(?=-|$)/g, '-0$1')));
  on('arabic', (el) => {
    const d = digits(el.value.replace(/[\u0660-\u0669]/g, (c) => String(c.charCodeAt(0) - 0x660)));
    set(el, d ? Number(d).toLocaleString('ar-EG') : '');
  });
  on('username', (el) => set(el, el.value.replace(/\s/g, '')));
  on('weight', (el) => { const d = el.value.replace(/ kg$/, ''); set(el, d ? d + ' kg' : '', d.length); });
};
