// Groups of spin button segments that are not all a plain date: a date with
// its time, a one-time code of six one-digit segments, a phone number in
// three, a date whose month segment shows the month's name. Digits fill the
// focused segment and move on once no further digit fits; a separator moves
// on from a segment that holds digits. Each group logs what it holds as its
// segments' values joined by spaces.
const KINDS = {year: [9999, 'yyyy'], month: [12, 'mm'], name: [12, 'mmm'], day: [31, 'dd'], hour: [23, 'hh'],
  minute: [59, 'mm'], digit: [9, '-'], area: [999, '___'], line: [9999, '____']};
const NAMES = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

function segGroup(host, label, order, seps) {
  const doc = host.ownerDocument;
  const g = doc.createElement('div');
  g.setAttribute('role', 'group');
  g.setAttribute('aria-label', label);
  g.className = 'group';
  const parts = [];
  order.split(' ').forEach((kind, i) => {
    if (i && seps[i - 1]) {
      const lit = doc.createElement('span');
      lit.setAttribute('aria-hidden', 'true');
      lit.textContent = seps[i - 1];
      g.append(lit);
    }
    const p = doc.createElement('span');
    p.setAttribute('role', 'spinbutton');
    p.setAttribute('contenteditable', 'true');
    p.setAttribute('aria-label', `${kind} ${i + 1}, ${label}`);
    p.tabIndex = 0;
    p.dataset.type = kind;
    p.textContent = KINDS[kind][1];
    g.append(p);
    parts.push(p);
  });
  host.append(g);
  const typed = parts.map(() => '');
  let fresh = true;
  const sync = () => {
    parts.forEach((p, i) => {
      const t = typed[i], k = p.dataset.type;
      if (t === '') p.textContent = KINDS[k][1];
      else if (k === 'name') p.textContent = NAMES[Number(t) - 1] || t;
      else p.textContent = k === 'area' || k === 'line' ? t : t.padStart(KINDS[k][1].length, '0');
    });
    window.holds[label] = typed.join(' ');
  };
  const next = (i) => { if (parts[i + 1]) parts[i + 1].focus(); };
  parts.forEach((p, i) => {
    p.addEventListener('focus', () => { fresh = true; });
    p.addEventListener('keydown', (e) => {
      if (e.key === 'Tab') return;
      e.preventDefault();
      const max = KINDS[p.dataset.type][0];
      if (/^[0-9]$/.test(e.key)) {
        let t = fresh ? e.key : typed[i] + e.key;
        if (Number(t) > max || t.length > String(max).length) t = e.key;
        typed[i] = t;
        fresh = false;
        sync();
        if (Number(t) * 10 > max || t.length >= String(max).length) { fresh = true; next(i); }
      } else if (e.key === 'Backspace' || e.key === 'Delete') {
        typed[i] = '';
        sync();
      } else if (['/', '-', '.', ':', ' '].includes(e.key) && typed[i] !== '' && !fresh) {
        fresh = true;
        next(i);
      }
    });
    p.addEventListener('beforeinput', (e) => e.preventDefault());
  });
  g.addEventListener('mousedown', (e) => {
    if (e.target === g) { e.preventDefault(); parts[0].focus(); }
  });
}

window.holds = {};
addEventListener('DOMContentLoaded', () => {
  const top = document.getElementById('groups');
  segGroup(top, 'Meeting', 'year month day hour minute', ['/', '/', ' ', ':']);
  segGroup(top, 'Code', 'digit digit digit digit digit digit', []);
  segGroup(top, 'Phone', 'area area line', ['-', '-']);
  segGroup(top, 'Named date', 'year name day', ['/', '/']);
  const root = document.getElementById('host').attachShadow({mode: 'open'});
  const style = document.createElement('style');
  style.textContent = document.getElementById('look').textContent;
  root.append(style);
  segGroup(root, 'Shadow meeting', 'year month day hour minute', ['/', '/', ' ', ':']);
});
