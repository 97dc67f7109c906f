/* The agent's on-page overlay. Runs on every new document and again after
   every reconnect, so it must be idempotent; it may run before <body>
   exists. The stylesheet arrives in KESTOVA_CSS. The overlay shows no DOM
   text: the bubble draws its words on a canvas. */
(function () {
  "use strict";
  var w = window;
  if (w.__kestovaOverlay === 1) return;
  w.__kestovaOverlay = 1;

  var css = typeof KESTOVA_CSS === "string" ? KESTOVA_CSS : "";
  var state = { x: null, y: null, visible: false, pressed: false, words: [], shown: 0, timer: 0, fade: 0 };
  var root = null, cursor = null, bubble = null, style = null;

  function ensure() {
    var doc = w.document;
    var host = doc && (doc.body || doc.documentElement);
    if (!host) return false;
    if (root && root.isConnected && style && style.isConnected) return true;
    if (root && root.parentNode) root.parentNode.removeChild(root);
    if (style && style.parentNode) style.parentNode.removeChild(style);
    style = doc.createElement("style");
    style.setAttribute("data-kestova", "style");
    style.textContent = css;
    (doc.head || doc.documentElement).appendChild(style);
    root = doc.createElement("div");
    root.setAttribute("data-kestova", "root");
    root.setAttribute("aria-hidden", "true");
    cursor = doc.createElement("div");
    cursor.className = "kestova-cursor";
    bubble = doc.createElement("canvas");
    bubble.className = "kestova-bubble";
    bubble.width = 1;
    bubble.height = 1;
    root.appendChild(cursor);
    root.appendChild(bubble);
    host.appendChild(root);
    render(true);
    return true;
  }

  function render(instant) {
    if (!cursor) return;
    if (instant) cursor.classList.add("kestova-instant");
    else cursor.classList.remove("kestova-instant");
    if (state.x !== null && state.y !== null) {
      cursor.style.transform = "translate(" + state.x + "px," + state.y + "px)";
    }
    cursor.classList.toggle("kestova-visible", state.visible && state.x !== null);
    cursor.classList.toggle("kestova-pressed", state.pressed);
    drawBubble();
  }

  function drawBubble() {
    if (!bubble) return;
    var text = state.words.slice(0, state.shown).join(" ");
    if (!text || !state.visible) {
      bubble.classList.remove("kestova-visible");
      return;
    }
    var ratio = w.devicePixelRatio || 1;
    var ctx = bubble.getContext("2d");
    var font = "14px system-ui, -apple-system, Segoe UI, sans-serif";
    ctx.font = font;
    var maxWidth = 280, pad = 10, lineHeight = 19;
    var lines = [], line = "";
    for (var i = 0; i < state.shown; i++) {
      var next = line ? line + " " + state.words[i] : state.words[i];
      if (line && ctx.measureText(next).width > maxWidth) {
        lines.push(line);
        line = state.words[i];
      } else {
        line = next;
      }
    }
    if (line) lines.push(line);
    if (lines.length > 8) lines = lines.slice(lines.length - 8);
    var width = 0;
    for (var j = 0; j < lines.length; j++) width = Math.max(width, ctx.measureText(lines[j]).width);
    var cw = Math.ceil(width + pad * 2), ch = lines.length * lineHeight + pad * 2;
    bubble.width = Math.ceil(cw * ratio);
    bubble.height = Math.ceil(ch * ratio);
    bubble.style.width = cw + "px";
    bubble.style.height = ch + "px";
    ctx = bubble.getContext("2d");
    ctx.scale(ratio, ratio);
    ctx.fillStyle = "rgba(20, 24, 40, 0.88)";
    ctx.beginPath();
    if (ctx.roundRect) ctx.roundRect(0, 0, cw, ch, 10);
    else ctx.rect(0, 0, cw, ch);
    ctx.fill();
    ctx.font = font;
    ctx.fillStyle = "#ffffff";
    ctx.textBaseline = "top";
    for (var k = 0; k < lines.length; k++) ctx.fillText(lines[k], pad, pad + k * lineHeight);
    var bx = (state.x === null ? 16 : state.x) + 20, by = (state.y === null ? 16 : state.y) + 24;
    var vw = w.innerWidth || 0, vh = w.innerHeight || 0;
    if (vw && bx + cw > vw) bx = Math.max(0, vw - cw - 4);
    if (vh && by + ch > vh) by = Math.max(0, (state.y === null ? vh : state.y) - ch - 8);
    bubble.style.transform = "translate(" + bx + "px," + by + "px)";
    bubble.classList.add("kestova-visible");
  }

  function num(v) {
    return typeof v === "number" && isFinite(v) ? v : null;
  }

  w.__kestovaCursor = function (x, y) {
    x = num(x);
    y = num(y);
    if (x === null || y === null || !ensure()) return false;
    var first = state.x === null;
    state.x = x;
    state.y = y;
    state.visible = true;
    render(first);
    return true;
  };

  w.__kestovaCursorPlace = function (x, y) {
    if (!ensure()) return false;
    x = num(x);
    y = num(y);
    if (x !== null && y !== null) {
      state.x = x;
      state.y = y;
      state.visible = true;
    }
    render(true);
    return state.x !== null;
  };

  w.__kestovaCursorHide = function () {
    state.visible = false;
    state.pressed = false;
    clearTimeout(state.timer);
    clearTimeout(state.fade);
    if (ensure()) render(true);
    return true;
  };

  w.__kestovaCursorDown = function () {
    state.pressed = true;
    if (ensure()) render(false);
    return true;
  };

  w.__kestovaCursorUp = function () {
    state.pressed = false;
    if (ensure()) render(false);
    return true;
  };

  w.__kestovaCursorAt = function () {
    return state.x === null ? null : [state.x, state.y];
  };

  w.__kestovaSay = function (text) {
    if (!ensure()) return false;
    clearTimeout(state.timer);
    clearTimeout(state.fade);
    state.words = String(text == null ? "" : text).split(/\s+/).filter(function (s) { return s.length > 0; });
    state.shown = 0;
    state.visible = true;
    function step() {
      if (state.shown < state.words.length) {
        state.shown += 1;
        drawBubble();
        state.timer = setTimeout(step, 70);
      } else {
        state.fade = setTimeout(function () {
          state.words = [];
          state.shown = 0;
          drawBubble();
        }, 8000);
      }
    }
    step();
    return true;
  };

  w.__kestovaScrollProbe = function (x, y) {
    var doc = w.document;
    var pageX = w.scrollX || 0, pageY = w.scrollY || 0;
    var el = doc && num(x) !== null && num(y) !== null ? doc.elementFromPoint(x, y) : null;
    var scroller = doc ? doc.scrollingElement : null;
    while (el && el !== scroller && el !== doc.documentElement && el !== doc.body) {
      var cs = w.getComputedStyle(el);
      var scrollsY = el.scrollHeight > el.clientHeight && /(auto|scroll|overlay)/.test(cs.overflowY);
      var scrollsX = el.scrollWidth > el.clientWidth && /(auto|scroll|overlay)/.test(cs.overflowX);
      if (scrollsX || scrollsY) return [el.scrollLeft, el.scrollTop, pageX, pageY];
      el = el.parentElement;
    }
    return [-1, -1, pageX, pageY];
  };

  if (!ensure() && w.document) {
    w.document.addEventListener("DOMContentLoaded", ensure, { once: true });
  }
})();
