// A city picker as autocomplete widgets draw it: a combobox field that
// controls a list box of options, the first one active; the list is drawn
// anew for the text `refresh` ms after the last key (0: at once; -1: anew
// every 40 ms, never still), after `loading` ms more of a spinner in its
// place when that is given (options fetched from a server), and Enter
// chooses the active option.
// makeCityPicker builds one in `host` (an element of a document or a
// shadow root) and reports each Enter, the option it chose and how long
// after the last key it came, to `report`.
window.makeCityPicker = (host, id, label, refresh, report, loading = 0) => {
  const doc = host.ownerDocument;
  const CITIES = ['Lisbon', 'Amsterdam', 'Berlin', 'Madrid', 'Oslo', 'Oslo Airport', 'Paris', 'Rome'];
  const field = doc.createElement('input');
  field.setAttribute('role', 'combobox');
  field.setAttribute('aria-label', label);
  field.setAttribute('aria-controls', id + '-list');
  field.setAttribute('aria-expanded', 'true');
  const list = doc.createElement('div');
  list.setAttribute('role', 'listbox');
  list.id = id + '-list';
  list.style.cssText = 'border: 1px solid #888; width: 200px';
  host.append(field, list);
  let lastKey = 0;
  const draw = (text) => {
    const q = text.trim().toLowerCase();
    const shown = CITIES.filter((c) => c.toLowerCase().includes(q));
    list.replaceChildren(...shown.map((c, i) => {
      const o = doc.createElement('div');
      o.setAttribute('role', 'option');
      o.id = id + '-opt-' + i;
      o.textContent = c;
      o.setAttribute('aria-selected', i === 0 ? 'true' : 'false');
      return o;
    }));
    if (shown.length) field.setAttribute('aria-activedescendant', id + '-opt-0');
    else field.removeAttribute('aria-activedescendant');
  };
  draw('');
  let timer = null;
  field.addEventListener('input', () => {
    lastKey = performance.now();
    if (refresh === 0) { draw(field.value); return; }
    clearTimeout(timer);
    if (refresh > 0 && loading > 0) {
      timer = setTimeout(() => {
        const spinner = doc.createElement('div');
        spinner.className = 'spinner';
        list.replaceChildren(spinner);
        field.removeAttribute('aria-activedescendant');
        timer = setTimeout(() => draw(field.value), loading);
      }, refresh);
    } else if (refresh > 0) {
      timer = setTimeout(() => draw(field.value), refresh);
    }
  });
  if (refresh < 0) {
    let n = 0;
    setInterval(() => { n += 1; draw(n % 2 ? '' : field.value); }, 40);
  }
  field.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    const active = field.getAttribute('aria-activedescendant');
    const o = active && list.querySelector('#' + active);
    report({picker: id, chosen: o ? o.textContent : null, gap: Math.round(performance.now() - lastKey)});
    field.value = '';
    draw('');
  });
};
