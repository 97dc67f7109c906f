// A frame at the end of the body for each frame= of the page's query, in
// the order it names them.
function placeQueryFrames() {
  for (const src of new URLSearchParams(location.search).getAll('frame')) {
    const f = document.createElement('iframe');
    f.src = src;
    document.body.appendChild(f);
  }
}
