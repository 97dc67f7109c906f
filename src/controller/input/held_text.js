// After the text went in, on the element `this` that took it: what it
// holds, {"value", "host": what the field `host` it types through holds
// (null without one), "secret": whether it is a password field, "area":
// whether it is an editable area, "ran_on":
// whether the page moved the focus on to a later text field of its tree};
// null for a date or time field (a type in `types.own_format`, `types`
// being the input types that take text),
// which is settled on its own. Given `run`, the value is that of the first
// `run` text fields from it on together (code boxes the text went
// through). Given a `limit`, a read that still shows `last` and
// `last_host` waits up to that many milliseconds for either to change (an
// editor that draws its text at the next frame). "undrawn" and
// "host_undrawn" tell an editor that draws fewer lines than it holds, to
// be read whole. Given `counted`, "inputs" is how many input events the
// element got since its count started (input_watch.js), read right before
// the rest (null when it cannot be told). Changes nothing.

function (types, host, last, last_host, limit, run, counted) {
  'use strict';
  const valueOf = include('controller/input/value_of.js');
  const activeIn = include('controller/input/active_in.js');
  const rowFrom = include('controller/input/row_from.js');
  const undrawn = include('controller/input/undrawn_lines.js');
  const countInputs = include('controller/input/input_watch.js');
  const el = this;
  const type = el.localName === 'input' ? String(el.type || 'text').toLowerCase() : '';
  if (types.own_format.includes(type)) return null;
  let inputs = null;
  if (counted) {
    try { inputs = countInputs.call(el, false); } catch (e) {}
  }
  const own = () => run > 1 ? rowFrom(types, el).slice(0, run).map((f) => f.value).join('') : valueOf(el);
  const area = !(run > 1) && !!el.isContentEditable;
  const read = () => ({value: own(), host: host ? valueOf(host) : null, secret: type === 'password', area,
                       undrawn: !(run > 1) && undrawn(el), host_undrawn: !!host && undrawn(host)});
  const first = read();
  if (counted) first.inputs = inputs;
  if (type !== '' && type !== 'password' && !(run > 1)) {
    const a = activeIn(el);
    first.ran_on = !!a && a !== el && a.localName === 'input' && rowFrom(types, el).includes(a);
  }
  if (!(limit > 0) || first.value !== last || first.host !== last_host) return first;
  const view = el.ownerDocument.defaultView || window;
  return (async () => {
    const t0 = view.performance.now();
    let now = first;
    while (now.value === last && now.host === last_host && view.performance.now() - t0 < limit) {
      await {then: (r) => view.setTimeout(r, 25)};
      now = read();
    }
    return now;
  })();
}
