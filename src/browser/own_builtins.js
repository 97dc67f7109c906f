// The language's and the browser's own checks and readers, taken when this
// runs: before any script of a new document, they are the engine's, whatever
// the page does to its built-ins later. Gives a frozen holder without a
// prototype; each method is bound to its function (`f(x, ...)` calls it on
// x), so that using one looks nothing up. A check or reader the page does
// not offer is null. Given `watch`, it also stands in for the window's Proxy
// constructor and Proxy.revocable, which then make the same proxies and keep
// each one's target: the holder tells a proxy made in this window by its
// identity alone, which runs none of its handler's traps. Given `name`, the
// one it is kept under on every window, it finds the holders of the windows
// below this one.

((watch, key, name) => {
  'use strict';
  const O = Object;
  const apply = Reflect.apply;
  const engineProxy = typeof Proxy === 'function' ? Proxy : null;
  const own = O.getOwnPropertyDescriptor;
  const protoOf = O.getPrototypeOf;
  const callFn = Function.prototype.call;
  const bindFn = Function.prototype.bind;
  const method = (f) => (typeof f === 'function' ? apply(bindFn, callFn, [f]) : null);
  const getter = (p, k) => {
    try {
      const d = own(p, k);
      return d !== undefined && typeof d.get === 'function' ? method(d.get) : null;
    } catch (e) {
      return null;
    }
  };
  const proto = (name) => {
    try {
      const c = own(window, name);
      return c !== undefined && typeof c.value === 'function' ? c.value.prototype : null;
    } catch (e) {
      return null;
    }
  };
  const typed = protoOf(Uint8Array.prototype);
  // Lists of the browser's that hold their members by number, told by their
  // own length getter (which refuses any other object). Kept, as the
  // readers below, in numbered holders without a prototype: a page's setter
  // on a shared prototype catches no write.
  const lists = { __proto__: null, count: 0 };
  const listNames = ['NodeList', 'HTMLCollection', 'DOMTokenList', 'DOMStringList', 'FileList', 'CSSRuleList',
    'StyleSheetList', 'MediaList', 'DOMRectList', 'TouchList', 'CSSStyleDeclaration', 'NamedNodeMap'];
  for (let i = 0; i < listNames.length; i++) {
    const p = proto(listNames[i]);
    const len = p === null ? null : getter(p, 'length');
    if (len !== null) lists[lists.count++] = len;
  }
  // The browser's own kinds with a text of their own (a rectangle, a URL),
  // read by their own toJSON, which refuses any other object.
  const texts = { __proto__: null, count: 0 };
  const textNames = ['DOMRectReadOnly', 'DOMPointReadOnly', 'DOMQuad', 'DOMMatrixReadOnly', 'URL'];
  for (let i = 0; i < textNames.length; i++) {
    const p = proto(textNames[i]);
    const d = p === null ? undefined : own(p, 'toJSON');
    if (d !== undefined && typeof d.value === 'function') texts[texts.count++] = method(d.value);
  }
  // Each proxy made here since, with its target, in a private member of its
  // own that only this holder reads: neither keeping nor reading it runs any
  // of the proxy's traps. One that cannot take the member (an engine that
  // refuses it) is kept in a weak map. A revoked one keeps its target too:
  // the engine's array check refuses it, and its reader with it.
  class Kept extends function (o) { return o; } {
    #target;
    constructor(o, t) {
      super(o);
      this.#target = t;
    }
    static of(o) {
      return #target in o ? o.#target : undefined;
    }
  }
  const targets = new WeakMap();
  const weakKeep = method(WeakMap.prototype.set);
  const weakTarget = method(WeakMap.prototype.get);
  const keep = (p, t) => {
    try {
      new Kept(p, t);
    } catch (e) {
      weakKeep(targets, p, t);
    }
  };
  const targetOf = (v) => {
    const t = Kept.of(v);
    return t !== undefined ? t : weakTarget(targets, v);
  };
  if (watch && typeof Proxy === 'function') {
    const made = Proxy;
    const construct = Reflect.construct;
    const define = O.defineProperty;
    const maker = new made(made, {
      __proto__: null,
      construct(t, args, newTarget) {
        const p = construct(t, args, newTarget);
        keep(p, args[0]);
        return p;
      },
    });
    const revocable = own(made, 'revocable');
    if (revocable !== undefined && typeof revocable.value === 'function') {
      define(made, 'revocable', {
        value: new made(revocable.value, {
          __proto__: null,
          apply(f, self, args) {
            const r = apply(f, self, args);
            keep(own(r, 'proxy').value, args[0]);
            return r;
          },
        }),
      });
    }
    define(window, 'Proxy', { value: maker });
  }
  // How many times a window of this site other than this one was seen that
  // could hand this one its objects: a frame below it (its holder says so to
  // its top's as it starts), the window that opened it, or one opened from
  // here. A proxy made there may not be known to any holder this one finds.
  let others = 0;
  const topOf = getter(window, 'top');
  const openerOf = getter(window, 'opener');
  // Says so to the holder of this window's top, where it is another one.
  const tellTop = () => {
    try {
      const t = topOf(window);
      if (t === window || typeof name !== 'string') return;
      const d = own(t, name);
      if (d !== undefined && d.value !== null && typeof d.value === 'object') d.value.seeOther();
    } catch (e) {}
  };
  if (watch) {
    tellTop();
    try {
      if (openerOf !== null && openerOf(window) !== null) others++;
    } catch (e) {}
    const open = own(window, 'open');
    if (open !== undefined && typeof open.value === 'function' && engineProxy !== null) {
      O.defineProperty(window, 'open', {
        value: new engineProxy(open.value, {
          __proto__: null,
          apply(f, self, args) {
            others++;
            tellTop();
            return apply(f, self, args);
          },
        }),
        writable: open.writable,
        enumerable: open.enumerable,
        configurable: open.configurable,
      });
    }
  }
  // The holders of the windows below this one, its frames' and theirs,
  // breadth first, at most 64. A frame's window is reached by its index,
  // which no page script can stand in for, and its document began after
  // this one's: its holder was kept there before any of its own scripts ran.
  // A window of another site is left out with what is below it.
  const lengthOf = getter(window, 'length');
  const below = () => {
    const found = { __proto__: null, count: 0 };
    if (typeof name !== 'string' || lengthOf === null) return found;
    const wins = { __proto__: null, 0: window };
    const lengths = { __proto__: null, 0: lengthOf };
    for (let q = 0, seen = 1; q < seen && found.count < 64; q++) {
      let n = 0;
      try {
        n = lengths[q](wins[q]);
      } catch (e) {}
      for (let i = 0; i < n && found.count < 64; i++) {
        try {
          const w = wins[q][i];
          const d = own(w, name);
          const h = d !== undefined ? d.value : undefined;
          if (h === null || typeof h !== 'object' || typeof h.windowLength !== 'function') continue;
          found[found.count++] = h;
          wins[seen] = w;
          lengths[seen++] = h.windowLength;
        } catch (e) {}
      }
    }
    return found;
  };
  const node = proto('Node');
  const domException = proto('DOMException');
  const element = proto('Element');
  return O.freeze({
    __proto__: null,
    isArray: Array.isArray,
    isError: typeof Error.isError === 'function' ? Error.isError : null,
    own,
    ownKeys: Reflect.ownKeys,
    symbols: O.getOwnPropertySymbols,
    protoOf,
    apply,
    string: String,
    objectProto: O.prototype,
    arrayProto: Array.prototype,
    functionProto: Function.prototype,
    toStringTag: Symbol.toStringTag,
    hasOwn: method(O.prototype.hasOwnProperty),
    tagOf: method(O.prototype.toString),
    mapHas: method(Map.prototype.has),
    mapEach: method(Map.prototype.forEach),
    setHas: method(Set.prototype.has),
    setEach: method(Set.prototype.forEach),
    dateTime: method(Date.prototype.getTime),
    dateText: method(Date.prototype.toISOString),
    typedTag: getter(typed, Symbol.toStringTag),
    typedLength: getter(typed, 'length'),
    nodeType: node === null ? null : getter(node, 'nodeType'),
    nodeName: node === null ? null : getter(node, 'nodeName'),
    elementId: element === null ? null : getter(element, 'id'),
    windowSelf: getter(window, 'window'),
    domName: domException === null ? null : getter(domException, 'name'),
    domMessage: domException === null ? null : getter(domException, 'message'),
    lists: O.freeze(lists),
    texts: O.freeze(texts),
    windowLength: lengthOf,
    seeOther: () => {
      others++;
    },
    othersSeen: () => others,
    holdersBelow: below,
    // The target of a proxy made in this window, else undefined.
    proxyTarget: (v, k) => (k === key && typeof key === 'string' ? targetOf(v) : undefined),
    // The target of a proxy made in this window or one of the windows
    // below it, else undefined.
    keptTarget: (v, k) => {
      if (k !== key || typeof key !== 'string') return undefined;
      const t = targetOf(v);
      if (t !== undefined) return t;
      const hs = below();
      for (let i = 0; i < hs.count; i++) {
        const u = hs[i].proxyTarget(v, k);
        if (u !== undefined) return u;
      }
      return undefined;
    },
  });
})
