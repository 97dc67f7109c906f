// Fields whose page moves the focus on by script once a field holds as
// many characters as its row's data-at says (no length limit needed), a
// "/" key that focuses the search box, a product finder drawn anew on
// every key, and a shadow root.
function moves(scope) {
  for (const row of scope.querySelectorAll('.moves')) {
    const fields = Array.from(row.querySelectorAll(':scope > input'));
    const at = row.dataset.at.split(',').map(Number);
    fields.forEach((f, i) => f.addEventListener('input', () => {
      const n = at[Math.min(i, at.length - 1)];
      if (f.value.length >= n && fields[i + 1]) fields[i + 1].focus();
    }));
  }
}
window.values = (sel) => Array.from(document.querySelectorAll(sel)).map((f) => f.value);
addEventListener('DOMContentLoaded', () => {
  moves(document);
  if (window.parent !== window) {
    const tell = () => parent.postMessage({mv: location.origin, values: values('input')}, '*');
    document.addEventListener('input', tell, true);
    addEventListener('message', (e) => { if (e.data && e.data.reset) { document.querySelectorAll('input').forEach((f) => { f.value = ''; }); tell(); } });
    tell();
    return;
  }
  document.addEventListener('keydown', (e) => {
    if (e.key === '/' && e.target.id === 'note') { e.preventDefault(); document.getElementById('search').focus(); }
  });
  // A finder that draws its box anew on every key, focused at the same
  // place, as some frameworks do; Enter sends what it holds.
  window.sent = [];
  const finder = (box, label) => {
    const draw = (value) => {
      const f = document.createElement('input');
      f.setAttribute('aria-label', label);
      f.value = value;
      f.addEventListener('input', () => {
        const g = draw(f.value);
        g.focus();
        g.setSelectionRange(g.value.length, g.value.length);
      });
      f.addEventListener('keydown', (e) => { if (e.key === 'Enter') sent.push(f.value); });
      box.replaceChildren(f);
      return f;
    };
    draw('');
    return () => draw('');
  };
  const mainFinder = finder(document.getElementById('finder'), 'Find a product');
  window.drawFinder = () => { mainFinder(); if (window.shadowFinder) shadowFinder(); };
  const root = document.getElementById('host').attachShadow({mode: 'open'});
  root.innerHTML = '<div class="moves" data-at="2" style="display: flex; gap: 6px">' +
    '<input aria-label="Shadow state" style="width: 80px"><input aria-label="Shadow ZIP" style="width: 80px"></div>' +
    '<div class="moves" data-at="1" role="group" aria-label="Shadow code" style="display: flex; gap: 4px">' +
    '<input aria-label="Shadow code 1" autocomplete="one-time-code" style="width: 24px">' +
    '<input aria-label="Shadow code 2" autocomplete="one-time-code" style="width: 24px">' +
    '<input aria-label="Shadow code 3" autocomplete="one-time-code" style="width: 24px"></div>';
  moves(root);
  const shadowBox = document.createElement('div');
  root.appendChild(shadowBox);
  window.shadowFinder = finder(shadowBox, 'Shadow finder');
  window.finderValues = () => [document.querySelector('#finder input').value, shadowBox.querySelector('input').value];
  window.shadowValues = () => Array.from(root.querySelectorAll('.moves input')).map((f) => f.value);
  window.frames_state = {};
  addEventListener('message', (e) => { if (e.data && e.data.mv) frames_state[e.data.mv] = e.data.values; });
  const q = new URLSearchParams(location.search);
  for (const [key, name] of [['site', 'Frame on another site'], ['same', 'Frame on the same origin']]) {
    if (!q.get(key)) continue;
    const f = document.createElement('iframe');
    f.src = q.get(key) + '/nf_moves_frame.html';
    f.title = name;
    document.getElementById('frames').appendChild(f);
  }
});
