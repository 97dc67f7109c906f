// The typed_frame.html card frame (or the page the query's frame= names) on
// another site and on another origin of the same site (the page's query
// names them: ?site=…&origin=…), placed in the page's #frames; what each
// frame reports lands in frames_state.
window.frames_state = {};
addEventListener('message', (e) => { if (e.data && e.data.typed) frames_state[e.data.typed] = e.data; });
addEventListener('DOMContentLoaded', () => {
  const q = new URLSearchParams(location.search);
  for (const [key, name] of [['site', 'Frame on another site'], ['origin', 'Frame on another origin']]) {
    if (!q.get(key)) continue;
    const f = document.createElement('iframe');
    f.src = q.get(key) + '/' + (q.get('frame') || 'typed_frame.html');
    f.title = name;
    document.getElementById('frames').appendChild(f);
  }
});
