// Fields whose pages make something of a typed value, by id: some keep the
// value (a country code the field shows beside it, one it adds to a number
// given without one, typographic quotes), some change it (a country code
// dropped by a field for another country, a currency changed, digit groups
// joined, an amount put in brackets, closers added after the text). Each
// works the same whether the text arrives at once or key by key. Used by
// sv_values.html and its frame.
window.svFormat = (root) => {
  const $ = (id) => root.getElementById ? root.getElementById(id) : root.querySelector('#' + id);
  const on = (id, fn) => {
    const el = $(id);
    if (el) el.addEventListener('input', (e) => fn(el, e));
  };
  const digits = (v) => v.replace(/\D/g, '');
  const set = (el, v) => { el.value = v; el.setSelectionRange(v.length, v.length); };
  const national = (d) => d.length > 6 ? `(${d.slice(0, 3)}) ${d.slice(3, 6)}-${d.slice(6)}` : d;
  // A US number: a country code typed before it (any code, once a space
  // follows it) is taken out. One field shows its fixed "+1" beside it,
  // the other shows no code at all.
  const us = (el) => {
    if (/^\+\d{0,3}$/.test(el.value)) return;
    set(el, national(digits(el.value.replace(/^\+\d{1,3}\s+/, '')).slice(0, 10)));
  };
  on('us_fixed', us);
  on('us_only', us);
  // A number given without a country code gets the page's own.
  on('with_code', (el) => {
    const d = digits(el.value.replace(/^\+1\s*/, '')).slice(0, 10);
    set(el, d ? '+1 ' + national(d) : '');
  });
  // An amount shown in euros, whatever sign was typed.
  on('euros', (el) => { const d = digits(el.value); set(el, d ? d + ' €' : ''); el.setSelectionRange(d.length, d.length); });
  on('dollars', (el) => { const d = digits(el.value); set(el, d ? '$' + d : ''); });
  // Digits only.
  on('digits', (el) => set(el, digits(el.value)));
  // An amount shown with two decimals in brackets, as a ledger shows a debit.
  on('ledger', (el) => {
    const d = digits(el.value);
    set(el, d ? `(${Number(d).toFixed(2)})` : '');
    el.setSelectionRange(el.value.length - 4, el.value.length - 4);
  });
  // Closes every bracket and quote that comes in, after the caret.
  on('json', (el, e) => {
    const close = {'{': '}', '[': ']', '"': '"'}[String(e.data || '').slice(-1)];
    const at = el.selectionStart;
    if (close && e.data.length === 1) el.setRangeText(close, at, at, 'start');
  });
  // A note the page ends with a line break of its own.
  on('padded_note', (el) => { if (el.value && !el.value.endsWith('\n')) el.value += '\n'; });
  // Straight quotes and apostrophes turned typographic.
  on('smart', (el) => {
    const at = el.selectionStart;
    el.value = el.value.replace(/(^|[\s(])"/g, '$1\u201c').replace(/"/g, '\u201d').replace(/'/g, '\u2019');
    el.setSelectionRange(at, at);
  });
};
