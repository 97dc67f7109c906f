// The frames the page's address names (each `frame`), added to its body.
window.placeFrames = () => {
  for (const src of new URLSearchParams(location.search).getAll('frame')) {
    const f = document.createElement('iframe');
    f.src = src;
    document.body.appendChild(f);
  }
};
