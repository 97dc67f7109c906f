// Reads a script's result (`this`) once and writes its JSON text, bounded;
// changes nothing in the page. Whatever the page did to its built-ins, the
// reading is done by the language and the browser themselves: a kind is told
// only by the engine's own checks (an array's, a map's, a node's own getter
// that refuses any other object), taken before the page's code ran when the
// page had them at its start (the holder on the window under `name`), never
// by the members an object shows; only an object's own members are read (its
// own getters run once, no shared one ever does); the walk's holders are
// objects without a prototype, and texts are escaped character by character.
// A list's text, and an error's where the engine has no check of its own,
// is left as a mark, "@" and its number, with its reading beside it, and the
// object rides along one level below the serialization's depth, so that the
// browser names its kind. A list's reading (an array, a typed array, a list
// of the browser's, an arguments object) is one text: 'a' / 't' / 'i' / 'g',
// the length, ",", the number of elements written, ",", the text; any other
// is [how, ...]:
//   'o', the text by its own members, then pairs of a mark and a text the
//       browser's kind may ask for instead: 'E' its text as an error.
// Every text, a member's name too, counts as it is written: writing stops
// once the text passes `budget` characters or a name passes `shown` (cut); a
// text is written only until `shown` characters are, the length of the rest
// counted. Returns [text, readings, [objects], cut, characters of texts left
// out, members left unread (an object's own enumerable ones keyed by a
// symbol, which no JSON text holds), proxies read through their targets].
// `reached` says the browser lists a window joined to the tab by openings
// (one it opened, the one that opened it), which can reach this one.

function (budget, shown, name, key, reached) {
  'use strict';
  let C = null;
  try {
    const h = typeof name === 'string' && name !== '' ? window[name] : undefined;
    if (h !== null && typeof h === 'object') C = h;
  } catch (e) {}
  // A page that started before the holder was offered: the checks as they
  // are now, and the browser's kind of each object they tell checks them.
  const late = C === null;
  if (late) C = include('browser/own_builtins.js')(false, key);
  // The holders of the frames below this window, found once: a proxy made
  // in one of them is known by its holder.
  const below = late ? { __proto__: null, count: 0 } : C.holdersBelow();
  // Where another window of the site could have handed this one a proxy
  // no holder here knows (one this window's holder counted, or one the
  // browser lists as joined to the tab by openings), a record is only what
  // the browser's kind of it says it is.
  const wary = late || reached === true || C.othersSeen() > 0;
  const targetOf = (v) => {
    let t = C.proxyTarget(v, key);
    for (let i = 0; t === undefined && i < below.count; i++) t = below[i].proxyTarget(v, key);
    return t;
  };
  const isArray = C.isArray;
  const own = C.own;
  const protoOf = C.protoOf;
  const apply = C.apply;
  const hasOwn = C.hasOwn;
  let written = 0;
  let cut = false;
  let rest = 0;
  let count = 0;
  let unread = 0;
  let proxies = 0;
  const readings = { __proto__: null };
  const objects = { __proto__: null };
  const active = { __proto__: null };
  let depthNow = 0;
  const onStack = (v) => {
    for (let i = 0; i < depthNow; i++) if (active[i] === v) return true;
    return false;
  };
  // An own data member's value; undefined for an accessor or none.
  const dataOf = (o, k) => {
    const d = own(o, k);
    return d !== undefined && hasOwn(d, 'value') ? d.value : undefined;
  };
  // A data member of o or of its prototypes (none past an accessor), and
  // where it was found.
  let foundAt = null;
  const found = (o, k) => {
    foundAt = null;
    for (let p = o, i = 0; p !== null && i < 100; p = protoOf(p), i++) {
      const d = own(p, k);
      if (d !== undefined) {
        if (!hasOwn(d, 'value')) return undefined;
        foundAt = p;
        return d.value;
      }
    }
    return undefined;
  };
  // A prototype every object shares: this window's, or the root of any
  // chain (a frame's own Object.prototype).
  const shared = (p) => p === C.objectProto || p === C.arrayProto || p === C.functionProto || protoOf(p) === null;
  // One of the engine's checks, which throws on any object of another kind.
  const is = (check, v) => {
    if (check === null) return false;
    try {
      check(v);
      return true;
    } catch (e) {
      return false;
    }
  };
  const untagged = (o) => {
    for (let p = o, i = 0; p !== null && i < 100; p = protoOf(p), i++) {
      if (own(p, C.toStringTag) !== undefined) return false;
    }
    return true;
  };
  // JSON escapes of the characters that need one.
  const ESC = { __proto__: null, '"': '\\"', '\\': '\\\\', '\b': '\\b', '\t': '\\t', '\n': '\\n', '\f': '\\f',
    '\r': '\\r' };
  const CONTROL = '\u0000\u0001\u0002\u0003\u0004\u0005\u0006\u0007\u0008\u0009\u000a\u000b\u000c\u000d\u000e' +
    '\u000f\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017\u0018\u0019\u001a\u001b\u001c\u001d\u001e\u001f';
  const HEX = '0123456789abcdef';
  for (let i = 0; i < 32; i++) {
    const c = CONTROL[i];
    if (!(c in ESC)) ESC[c] = '\\u00' + HEX[i >> 4] + HEX[i & 15];
  }
  const high = (c) => c >= '\uD800' && c <= '\uDBFF';
  const low = (c) => c >= '\uDC00' && c <= '\uDFFF';
  // How many characters a text holds from `from` on (a pair of code units
  // is one), or -1 once the texts left out are too long to count.
  let countable = 1 << 23;
  const characters = (s, from) => {
    countable -= s.length - from;
    if (countable < 0) return -1;
    let n = s.length - from;
    for (let i = from + 1; i < s.length; i++) if (low(s[i]) && high(s[i - 1])) n--;
    return n;
  };
  // A text as JSON, only as far as `shown` reaches when longer than a short
  // one. A member's name cut there ends the reading.
  const quote = (s, isName) => {
    let keep = s.length;
    if (keep > 64) {
      const room = shown - written;
      if (keep > room) {
        keep = room > 0 ? room : 0;
        // A character of two code units is kept whole or left out whole.
        if (keep > 0 && low(s[keep]) && high(s[keep - 1])) keep--;
        if (isName) {
          cut = true;
        } else {
          const left = characters(s, keep);
          if (left < 0) cut = true;
          else rest += left;
        }
      }
    }
    let plainText = keep === s.length;
    for (let i = 0; i < keep && plainText; i++) {
      const c = s[i];
      if (c < ' ' || c === '"' || c === '\\') plainText = false;
    }
    let out;
    if (plainText) {
      out = '"' + s + '"';
    } else {
      out = '"';
      for (let i = 0; i < keep; i++) {
        const c = s[i];
        out += c < ' ' || c === '"' || c === '\\' ? ESC[c] : c;
      }
      out += '"';
    }
    written += out.length;
    return out;
  };
  const text = (m) => {
    const t = typeof m;
    if (t === 'string') return m;
    if (t === 'number' || t === 'boolean' || t === 'bigint' || m === null || m === undefined) return '' + m;
    return '?';
  };
  // An error's name or message: a data member, or the browser's own getter
  // of its exceptions.
  const errorPart = (e, k, getter) => {
    const said = found(e, k);
    return said === undefined && is(getter, e) ? getter(e) : said;
  };
  const unreadable = (e) => {
    let m = e;
    try {
      if (e !== null && typeof e === 'object') {
        const said = errorPart(e, 'message', C.domMessage);
        if (said !== undefined && said !== '') m = said;
      }
    } catch (x) {}
    return quote('<unreadable: ' + text(m) + '>', false);
  };
  const full = () => {
    if (written > budget) cut = true;
    return cut;
  };
  // A proxy made in this window or a frame below it stands for its target, which is read in
  // its place, none of its handler's traps run; one revoked is not read.
  const proxied = (v, target, depth) => {
    for (let hops = 0; target !== undefined; hops++) {
      try { isArray(v); } catch (e) { return unreadable(e); }
      if (hops > 8) return quote('<nested too deep>', false);
      v = target;
      target = targetOf(v);
    }
    // Met again inside its own target, it is not read again.
    if (!onStack(v)) proxies++;
    return value(v, depth);
  };
  const value = (v, depth) => {
    const t = typeof v;
    if (t === 'string') return quote(v, false);
    if ((t === 'object' && v !== null) || t === 'function') {
      const target = targetOf(v);
      if (target !== undefined) return proxied(v, target, depth);
    }
    let out;
    if (t === 'number') out = v !== v || v === Infinity || v === -Infinity ? 'null' : '' + v;
    else if (t === 'boolean') out = v ? 'true' : 'false';
    else if (v === null || t === 'undefined') out = 'null';
    else if (t === 'bigint') return quote('' + v, false);
    else if (t === 'symbol') {
      let s = 'Symbol()';
      try { s = C.string(v); } catch (e) {}
      return quote(s, false);
    } else if (t === 'function') {
      let fname = '';
      try { fname = dataOf(v, 'name'); } catch (e) {}
      return quote('<function ' + (typeof fname === 'string' && fname !== '' ? fname : 'anonymous') +
        '> is not data', false);
    } else {
      return object(v, depth);
    }
    written += out.length;
    return out;
  };
  // The mark of an object whose text waits for the browser's kind of it.
  const mark = (v, reading) => {
    const id = count++;
    readings[id] = reading;
    objects[id] = v;
    const m = '@' + id;
    written += m.length;
    return m;
  };
  // What the checks told of an object, as `said`; where they were taken
  // late, a mark, so that the browser's kind of it decides: `said` as the
  // reading `how` asks for ('N' a node's, 'S' a set's, 'P' a map's, 'E' an
  // error's, none: the kind itself), `main` for any other kind.
  const told = (v, said, how, main) => {
    if (!late) return said;
    const r = { __proto__: null, 0: 'o', 1: main };
    if (how !== '') {
      r[2] = how;
      r[3] = said;
    }
    return mark(v, r);
  };
  // A record's text, told by checks taken late or where another window
  // could have made it: marked, so that the browser's kind of it decides.
  const checked = (v, t) => (wary ? mark(v, { __proto__: null, 0: 'o', 1: t }) : t);
  // A map's entries by the keys' names when they are plain values named
  // alike by none, else as [key, value] pairs; a set's as a list.
  const entries = (v, depth, isMap) => {
    let set = '[';
    let byName = '{';
    let byPair = '[';
    let named = true;
    const names = { __proto__: null };
    let i = 0;
    const stop = { __proto__: null };
    const each = (x, k) => {
      if (full()) throw stop;
      const sep = i++ > 0 ? ',' : '';
      if (!isMap) {
        set += sep + value(x, depth + 1);
        return;
      }
      const kt = typeof k;
      // A text key is written once, as a name.
      const kText = kt === 'string' ? quote(k, true) : value(k, depth + 1);
      const vText = value(x, depth + 1);
      byPair += sep + '[' + kText + ',' + vText + ']';
      if (named) {
        const key = kt === 'string' ? k : kt === 'number' || kt === 'boolean' || kt === 'bigint' ||
          k === null || k === undefined ? '' + k : null;
        if (key === null || key in names) {
          named = false;
        } else {
          names[key] = true;
          byName += sep + (kt === 'string' ? kText : quote(key, true)) + ':' + vText;
        }
      }
    };
    try { (isMap ? C.mapEach : C.setEach)(v, each); } catch (e) {}
    if (!isMap) return set + ']';
    return named ? byName + '}' : byPair + ']';
  };
  const object = (v, depth) => {
    if (v === window) return quote('<Window> is not data', false);
    let list;
    let p = null;
    try {
      list = isArray(v);
      if (!list) p = protoOf(v);
    } catch (e) {
      return unreadable(e);
    }
    const plain = !list && (p === C.objectProto || p === null);
    if (!list && !plain) {
      try {
        if (C.windowSelf !== null && is(C.windowSelf, v) && C.windowSelf(v) === v) {
          return told(v, quote('<Window> is not data', false), '', '');
        }
        if (is(C.nodeType, v)) {
          let ctor = '';
          try {
            const c = found(v, 'constructor');
            const n = typeof c === 'function' ? dataOf(c, 'name') : undefined;
            if (typeof n === 'string') ctor = n;
          } catch (x) {}
          let nid = '';
          try { nid = C.elementId(v); } catch (x) {}
          return told(v, quote('<' + (ctor || C.nodeName(v)) + (typeof nid === 'string' && nid !== '' ? '#' + nid :
            '') + '> is not data - map it to text/attributes first', false), 'N', '');
        }
      } catch (e) {
        return unreadable(e);
      }
    }
    if (depth > 8) return quote('<nested too deep>', false);
    if (onStack(v)) return quote('<circular>', false);
    active[depthNow++] = v;
    try {
      let how = '';
      let len;
      try {
        if (list) {
          how = 'a';
          len = v.length;
        } else if (!plain) {
          if (C.typedTag !== null && C.typedTag(v) !== undefined) {
            how = 't';
            len = C.typedLength(v);
          } else {
            for (let i = 0; i < C.lists.count && how === ''; i++) {
              try {
                len = C.lists[i](v);
                how = 'i';
              } catch (x) {}
            }
          }
        }
        if (how === '' && hasOwn(v, 'callee') && untagged(v) && C.tagOf(v) === '[object Arguments]') {
          len = dataOf(v, 'length');
          how = 'g';
        }
      } catch (e) {
        return unreadable(e);
      }
      if (how !== '' && typeof len === 'number' && len >= 0 && len % 1 === 0) {
        let out = '[';
        written += 2;
        let read = 0;
        for (; read < len; read++) {
          if (full()) break;
          if (read > 0) {
            out += ',';
            written += 1;
          }
          let x;
          try { x = hasOwn(v, read) ? v[read] : undefined; } catch (e) { out += unreadable(e); continue; }
          out += value(x, depth + 1);
        }
        return mark(v, how + len + ',' + read + ',' + out + ']');
      }
      if (!plain) {
        if (is(C.mapHas, v)) return told(v, entries(v, depth, true), 'P', '');
        if (is(C.setHas, v)) return told(v, entries(v, depth, false), 'S', '');
        if (is(C.dateTime, v)) {
          let d;
          try { d = C.dateText(v); } catch (e) { d = null; }
          return told(v, d === null ? (written += 4, 'null') : quote(d, false), '', '');
        }
        // A kind of the browser's with a text of its own (a rectangle, a
        // URL), by its own reader.
        for (let i = 0; i < C.texts.count; i++) {
          let t;
          try { t = C.texts[i](v); } catch (x) { continue; }
          return checked(v, value(t, depth + 1));
        }
      }
      // An error's text: by the engine's check, or, without one, offered
      // beside its members for the browser's kind to choose.
      let said = null;
      const judged = late || C.isError === null;
      if (!plain && (judged || C.isError(v))) {
        try {
          const m = errorPart(v, 'message', C.domMessage);
          if (m !== undefined || !judged) said = text(errorPart(v, 'name', C.domName)) + ': ' + text(m);
        } catch (e) {}
      }
      if (said !== null && !judged) return quote(said, false);
      // Its toJSON: an own enumerable one, or one its prototypes hold as
      // data, unless on a prototype every object shares (that one is the
      // page's). An own one is read once, for the member too.
      let json;
      let jsonOwn = null;
      try {
        const d = own(v, 'toJSON');
        if (d !== undefined && d.enumerable) {
          // A getter that throws is read again as a member, and said so.
          jsonOwn = d;
          json = hasOwn(d, 'value') ? d.value : apply(d.get, v, []);
          jsonOwn = { __proto__: null, value: json };
        } else if (!plain) {
          json = found(v, 'toJSON');
          if (foundAt === null || shared(foundAt)) json = undefined;
        }
      } catch (e) {
        json = undefined;
      }
      if (typeof json === 'function') {
        try { return checked(v, value(apply(json, v, []), depth + 1)); } catch (e) { return unreadable(e); }
      }
      let out = '{';
      written += 2;
      let first = true;
      // The object's own enumerable members in its order, each read once
      // and only until the text is full: the language lists its own names
      // (never the ones it inherits, which a page can make many), and no
      // copy of the object is made.
      const names = C.ownKeys(v);
      for (let i = 0; i < names.length; i++) {
        if (full()) break;
        const k = names[i];
        if (typeof k !== 'string') continue;
        const d = k === 'toJSON' && jsonOwn !== null ? jsonOwn : own(v, k);
        if (d === undefined || (d !== jsonOwn && !d.enumerable)) continue;
        const key = quote(k, true);
        let t;
        try { t = value(hasOwn(d, 'value') ? d.value : apply(d.get, v, []), depth + 1); } catch (e) {
          t = unreadable(e);
        }
        out += (first ? '' : ',') + key + ':' + t;
        written += first ? 1 : 2;
        first = false;
      }
      out += '}';
      try {
        const syms = C.symbols(v);
        for (let i = 0; i < syms.length; i++) {
          const d = own(v, syms[i]);
          if (d !== undefined && d.enumerable) unread++;
        }
      } catch (e) {}
      if (said !== null) return mark(v, { __proto__: null, 0: 'o', 1: out, 2: 'E', 3: quote(said, false) });
      return checked(v, out);
    } catch (e) {
      return unreadable(e);
    } finally {
      depthNow--;
    }
  };
  const root = value(this, 0);
  return [root, readings, [objects], cut, rest, unread, proxies];
}
