// Fields that make something of what is typed into them, by id: some change
// its meaning, some only format it. Used by typed_meaning.html and its frame.
(() => {
  const $ = (id) => document.getElementById(id);
  const on = (id, fn) => { const el = $(id); if (el) el.addEventListener('input', () => { el.value = fn(el.value); }); };
  const digits = (v) => v.replace(/\D/g, '');
  on('digits', digits);
  on('date', (v) => { const d = digits(v).slice(0, 8); return [d.slice(0, 2), d.slice(2, 4), d.slice(4)].filter(Boolean).join('/'); });
  on('handle', (v) => v.replace(/[^a-z0-9]/gi, ''));
  on('price', (v) => digits(v) ? 'USD ' + digits(v) : '');
  // The cents are the mask's own: the number is what stands before them,
  // and the text cursor stays there.
  on('amount', (v) => {
    const d = digits(v.replace(/\.\d\d$/, ''));
    return d ? '$' + Number(d).toLocaleString('en-US', {minimumFractionDigits: 2}) : '';
  });
  if ($('amount')) $('amount').addEventListener('input', () => {
    const at = $('amount').value.lastIndexOf('.');
    if (at >= 0) $('amount').setSelectionRange(at, at);
  });
  on('mobile', (v) => {
    const d = digits(v).replace(/^1/, '').slice(0, 10);
    return d ? '+1 (' + d.slice(0, 3) + ') ' + d.slice(3, 6) + '-' + d.slice(6) : '';
  });
  on('site', (v) => v && !/^https?:\/\//.test(v) ? 'https://' + v : v);
  // Fields that cancel every insert.
  for (const id of ['frozen', 'plate']) if ($(id)) $(id).addEventListener('beforeinput', (e) => e.preventDefault());
})();
