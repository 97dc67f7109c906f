// Waits, in the page, until the document has been quiet for __QUIET__ ms
// (no change to its nodes outside the overlay, no finite animation running)
// or __CAP__ ms passed; changes nothing. Resolves to "quiet <n>ms" or
// "cap <n>ms". The two names are written in by the caller.
new Promise((resolve) => {
  const QUIET = __QUIET__, CAP = __CAP__;
  const t0 = performance.now();
  let last = t0, timer = null, observer = null, finished = false;
  const overlay = document.querySelector('[data-kestova="overlay"]');
  const inOverlay = (n) => !!(overlay && n && overlay.contains(n));
  const finish = (why) => {
    if (finished) return;
    finished = true;
    if (observer) observer.disconnect();
    if (timer !== null) clearTimeout(timer);
    resolve(why + ' ' + Math.round(performance.now() - t0) + 'ms');
  };
  try {
    observer = new MutationObserver((records) => {
      for (const r of records) {
        if (!overlay || !inOverlay(r.target)) { last = performance.now(); break; }
      }
    });
    observer.observe(document.documentElement, { childList: true, subtree: true, attributes: true, characterData: true });
  } catch (e) {}
  const animating = () => {
    try {
      const list = document.getAnimations ? document.getAnimations() : [];
      for (const a of list) {
        if (a.playState !== 'running') continue;
        const target = a.effect && a.effect.target;
        if (inOverlay(target)) continue;
        const timing = a.effect && a.effect.getTiming ? a.effect.getTiming() : null;
        if (timing && timing.iterations === Infinity) continue;
        return true;
      }
      return false;
    } catch (e) {
      return false;
    }
  };
  const check = () => {
    timer = null;
    if (finished) return;
    const now = performance.now();
    if (now - t0 >= CAP) { finish('cap'); return; }
    if (animating()) { last = now; timer = setTimeout(check, 30); return; }
    if (now - last >= QUIET) { finish('quiet'); return; }
    timer = setTimeout(check, Math.max(10, QUIET - (now - last)));
  };
  requestAnimationFrame(() => { last = Math.max(last, performance.now()); check(); });
  setTimeout(() => finish('cap'), CAP + 50);
})
