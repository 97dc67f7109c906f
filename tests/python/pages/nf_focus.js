// Widgets that are no field and hand their press's focus on: to a visible
// field elsewhere (a header's search box), to an editor's text area that
// nobody sees or that lies over the widget (and copies what it takes into
// the widget), or to a hidden one that keeps what it takes. In `scope`.
function widgets(scope) {
  const $ = (id) => scope.querySelector('#' + id);
  const hand = (from, to, copy) => {
    $(from).addEventListener('mousedown', (e) => e.preventDefault());
    $(from).addEventListener('click', () => $(to).focus());
    if (copy) $(to).addEventListener('input', () => { $(from).textContent = $(to).value; });
  };
  if ($('review')) hand('review', 'search', false);
  if ($('comment')) hand('comment', 'comment_sink', true);
  if ($('overlay')) hand('overlay', 'overlay_sink', true);
  if ($('ghost')) hand('ghost', 'ghost_sink', false);
  if ($('side')) hand('side', 'side_sink', true);
}
window.texts = (scope) => Array.from((scope || document).querySelectorAll('.w, input, textarea'))
    .map((n) => n.localName === 'div' ? n.textContent : n.value);
addEventListener('DOMContentLoaded', () => {
  widgets(document);
  const q = new URLSearchParams(location.search);
  if (window.parent !== window) {
    const tell = () => parent.postMessage({nf: location.origin, values: texts()}, '*');
    document.addEventListener('input', () => setTimeout(tell), true);
    tell();
    return;
  }
  window.frames_state = {};
  addEventListener('message', (e) => { if (e.data && e.data.nf) frames_state[e.data.nf] = e.data.values; });
  for (const [key, name] of [['site', 'Frame on another site'], ['origin', 'Frame on another origin'],
                           ['same', 'Frame on the same origin']]) {
    if (!q.get(key)) continue;
    const f = document.createElement('iframe');
    f.src = q.get(key) + '/nf_focus_frame.html';
    f.title = name;
    document.getElementById('frames').appendChild(f);
  }
});
