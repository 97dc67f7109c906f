// Fields that move the focus on to the next field of their row once they
// are full, as many sign-up and payment forms do; values(sel) reads them.
function advance(scope) {
  for (const row of scope.querySelectorAll('.advance')) {
    const fields = Array.from(row.querySelectorAll('input'));
    fields.forEach((f, i) => f.addEventListener('input', () => {
      if (f.maxLength > 0 && f.value.length >= f.maxLength && fields[i + 1]) fields[i + 1].focus();
    }));
  }
}
window.values = (sel) => Array.from(document.querySelectorAll(sel)).map((f) => f.value);
window.setValues = (sel, vs) => document.querySelectorAll(sel).forEach((f, i) => { f.value = vs[i]; });
addEventListener('DOMContentLoaded', () => {
  advance(document);
  const q = new URLSearchParams(location.search);
  if (window.parent !== window) {
    // In a frame: what its fields hold goes to the page.
    const tell = () => parent.postMessage({nf: location.origin, values: values('input')}, '*');
    document.addEventListener('input', tell, true);
    document.addEventListener('change', tell, true);
    addEventListener('message', (e) => { if (e.data && e.data.reset) { setValues('input', e.data.reset); tell(); } });
    tell();
    return;
  }
  window.frames_state = {};
  addEventListener('message', (e) => { if (e.data && e.data.nf) frames_state[e.data.nf] = e.data.values; });
  for (const [key, name] of [['site', 'Frame on another site'], ['origin', 'Frame on another origin'],
                           ['same', 'Frame on the same origin']]) {
    if (!q.get(key)) continue;
    const f = document.createElement('iframe');
    f.src = q.get(key) + '/' + q.get('frame');
    f.title = name;
    document.getElementById('frames').appendChild(f);
  }
});
