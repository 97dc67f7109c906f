// Dates drawn as segments in a group, as a date field of spin buttons draws
// them: the group lays each segment out as a box of its own, a press on the
// group outside its segments focuses the first, digits fill the focused
// segment and move on once no further digit fits, a separator moves on from
// a segment that holds digits, and a day past the month's end becomes its
// last day. The page keeps the date in a hidden date field beside the group
// as year-month-day and sends it once the focus leaves the group. In a
// frame the page draws one date and tells its parent what it holds. With
// ?kept=1 every group starts holding 2024-05-01, a press on the group
// focuses its last segment and a separator key does nothing, as a date
// field that keeps its value does; with ?go=N the Nth digit key of the page
// takes it to another document; with ?onward=1 a last segment that fills
// moves the focus on to the field after the group, as many date fields do.
const KINDS = {year: [9999, 'yyyy'], yy: [99, 'yy'], month: [12, 'mm'], day: [31, 'dd']};

function dateGroup(host, label, order) {
  const wrap = host.ownerDocument.createElement('div');
  wrap.className = 'field';
  const g = host.ownerDocument.createElement('div');
  g.setAttribute('role', 'group');
  g.setAttribute('aria-label', label);
  g.className = 'group';
  const parts = [];
  order.split(' ').forEach((kind, i) => {
    if (i) {
      const lit = host.ownerDocument.createElement('span');
      lit.setAttribute('aria-hidden', 'true');
      lit.textContent = '/';
      g.append(lit);
    }
    const p = host.ownerDocument.createElement('span');
    p.setAttribute('role', 'spinbutton');
    p.setAttribute('contenteditable', 'true');
    p.setAttribute('inputmode', 'numeric');
    p.setAttribute('aria-label', `${kind === 'yy' ? 'year' : kind}, ${label}`);
    p.tabIndex = 0;
    p.dataset.type = kind;
    p.textContent = KINDS[kind][1];
    g.append(p);
    parts.push(p);
  });
  const hiddenBox = host.ownerDocument.createElement('div');
  hiddenBox.setAttribute('aria-hidden', 'true');
  hiddenBox.style.cssText = 'position: fixed; width: 1px; height: 1px; overflow: hidden; clip-path: inset(50%)';
  const hidden = host.ownerDocument.createElement('input');
  hidden.type = 'date';
  hidden.tabIndex = -1;
  hidden.dataset.label = label;
  hiddenBox.append(hidden);
  wrap.append(g, hiddenBox);
  host.append(wrap);

  const kept = new URLSearchParams(location.search).get('kept');
  const typed = parts.map((p) => !kept ? '' : {year: '2024', yy: '24', month: '5', day: '1'}[p.dataset.type]);
  let fresh = true;
  const of = (kind) => typed[parts.findIndex((p) => p.dataset.type === kind || (kind === 'year' && p.dataset.type === 'yy'))];
  const sync = () => {
    const full = parts.every((p, i) => typed[i] !== '');
    if (full) {
      const y = Number(of('year')), m = Number(of('month')), last = new Date(y, m, 0).getDate();
      const d = parts.findIndex((p) => p.dataset.type === 'day');
      if (Number(typed[d]) > last) typed[d] = String(last);
    }
    parts.forEach((p, i) => {
      const t = typed[i];
      p.textContent = t === '' ? KINDS[p.dataset.type][1] : t.padStart(KINDS[p.dataset.type][1].length, '0');
    });
    hidden.value = full && parts.some((p) => p.dataset.type === 'year')
      ? `${of('year').padStart(4, '0')}-${of('month').padStart(2, '0')}-${of('day').padStart(2, '0')}` : '';
    if (window.parent !== window) parent.postMessage({ds: location.origin, held: hidden.value}, '*');
  };
  const onward = new URLSearchParams(location.search).get('onward');
  const next = (i) => {
    if (parts[i + 1]) parts[i + 1].focus();
    else if (onward) host.ownerDocument.querySelector('[aria-label=Notes]')?.focus();
  };
  sync();
  parts.forEach((p, i) => {
    p.addEventListener('focus', () => { fresh = true; });
    p.addEventListener('keydown', (e) => {
      if (e.key === 'Tab') return;
      e.preventDefault();
      const max = KINDS[p.dataset.type][0];
      if (/^[0-9]$/.test(e.key)) {
        if (Number(new URLSearchParams(location.search).get('go')) === ++window.digits)
          location.href = 'ds_group.html?landed=1';
        let t = fresh ? e.key : typed[i] + e.key;
        if (Number(t) > max) t = e.key;
        typed[i] = t;
        fresh = false;
        sync();
        if (Number(t) * 10 > max) { fresh = true; next(i); }
      } else if (e.key === 'Backspace' || e.key === 'Delete') {
        typed[i] = '';
        sync();
      } else if (['/', '-', '.'].includes(e.key) && typed[i] !== '' && !fresh && !kept) {
        fresh = true;
        next(i);
      }
    });
    p.addEventListener('beforeinput', (e) => e.preventDefault());
  });
  g.addEventListener('mousedown', (e) => {
    if (e.target === g) { e.preventDefault(); parts[kept ? parts.length - 1 : 0].focus(); }
  });
  g.addEventListener('focusout', (e) => {
    if (!g.contains(e.relatedTarget)) window.sent.push([label, hidden.value]);
  });
}

window.sent = [];
window.digits = 0;
window.held = (label) => {
  const roots = [document, document.getElementById('host').shadowRoot];
  for (const r of roots) {
    const f = r.querySelector(`input[data-label="${label}"]`);
    if (f) return f.value;
  }
  return null;
};
window.framesHeld = {};
addEventListener('message', (e) => { if (e.data && e.data.ds) framesHeld[e.data.ds] = e.data.held; });
addEventListener('DOMContentLoaded', () => {
  const rows = document.getElementById('dates');
  if (window.parent !== window) {
    dateGroup(rows, 'Frame date', 'year month day');
    return;
  }
  dateGroup(rows, 'Start date', 'year month day');
  dateGroup(rows, 'Return date', 'day month year');
  dateGroup(rows, 'Short date', 'yy month day');
  const root = document.getElementById('host').attachShadow({mode: 'open'});
  const style = document.createElement('style');
  style.textContent = document.getElementById('look').textContent;
  root.append(style);
  dateGroup(root, 'Shadow date', 'year month day');
  const q = new URLSearchParams(location.search);
  for (const [key, name] of [['site', 'Frame on another site'], ['same', 'Frame on the same origin']]) {
    if (!q.get(key)) continue;
    const f = document.createElement('iframe');
    f.src = q.get(key) + '/ds_group.html' + (q.get('kept') ? '?kept=1' : '');
    f.title = name;
    document.getElementById('frames').appendChild(f);
  }
});
