#include "controller/script_text.hpp"

#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {
namespace {

// The page function. `this` is the script's result; conv() gives plain data.
// Strict code, so that a primitive `this` (a symbol) is not wrapped in an object.
constexpr std::string_view kConversionFunction = R"JS(function () {
  'use strict';
  const MAX = __MAX__;
  const active = new Set();
  // The JSON text of converted data, written here rather than by the page's
  // JSON.stringify, which a page may have replaced (or taught toJSON tricks).
  const HEX = '0123456789abcdef';
  const SHORT = { __proto__: null, 8: '\\b', 9: '\\t', 10: '\\n', 12: '\\f', 13: '\\r', 34: '\\"', 92: '\\\\' };
  const quote = (s) => {
    let out = '"';
    let run = 0;
    for (let i = 0; i < s.length; i++) {
      const c = s.charCodeAt(i);
      if (c >= 0x20 && c !== 0x22 && c !== 0x5c && (c < 0xd800 || c > 0xdfff)) continue;
      if (c <= 0xdbff && c >= 0xd800 && i + 1 < s.length) {
        const d = s.charCodeAt(i + 1);
        if (d >= 0xdc00 && d <= 0xdfff) { i++; continue; }
      }
      const esc = SHORT[c] || '\\u' + HEX[c >> 12] + HEX[(c >> 8) & 15] + HEX[(c >> 4) & 15] + HEX[c & 15];
      out += s.slice(run, i) + esc;
      run = i + 1;
    }
    return out + s.slice(run) + '"';
  };
  const json = (d) => {
    if (d === null) return 'null';
    const t = typeof d;
    if (t === 'string') return quote(d);
    if (t === 'number') return d === d && d !== Infinity && d !== -Infinity ? '' + d : 'null';
    if (t === 'boolean') return d ? 'true' : 'false';
    if (Array.isArray(d)) {
      let out = '[';
      for (let i = 0; i < d.length; i++) out += (i ? ',' : '') + json(d[i]);
      return out + ']';
    }
    let out = '{';
    let first = true;
    for (const k in d) {
      out += (first ? '' : ',') + quote(k) + ':' + json(d[k]);
      first = false;
    }
    return out + '}';
  };
  const unreadable = (e) => {
    let m = e;
    try { if (e !== null && typeof e === 'object' && e.message !== undefined && e.message !== '') m = e.message; } catch (x) {}
    try { return '<unreadable: ' + String(m) + '>'; } catch (x) { return '<unreadable: ?>'; }
  };
  const conv = (v, depth) => {
    try {
      if (v === undefined || v === null) return null;
      const t = typeof v;
      if (t === 'string' || t === 'number' || t === 'boolean') return v;
      if (t === 'bigint' || t === 'symbol') return String(v);
      if (t === 'function') return '<function ' + (v.name || 'anonymous') + '> is not data';
      if (typeof v.document === 'object' && v.window === v) return '<Window> is not data';
      if (typeof v.nodeType === 'number' && typeof v.nodeName === 'string') {
        let ctor = '';
        try { ctor = (v.constructor && v.constructor.name) || ''; } catch (x) {}
        const id = typeof v.id === 'string' && v.id !== '' ? '#' + v.id : '';
        return '<' + (ctor || v.nodeName) + id + '> is not data - map it to text/attributes first';
      }
      if (depth > 8) return '<nested too deep>';
      if (active.has(v)) return '<circular>';
      active.add(v);
      try {
        if (Array.isArray(v) || (typeof v.length === 'number' && typeof v.item === 'function')) {
          const out = [];
          for (let i = 0; i < v.length; i++) out[i] = conv(v[i], depth + 1);
          return out;
        }
        if (v instanceof Map) {
          const o = Object.create(null);
          v.forEach((x, k) => { o[String(k)] = conv(x, depth + 1); });
          return o;
        }
        if (v instanceof Set) {
          const out = [];
          v.forEach((x) => { out[out.length] = conv(x, depth + 1); });
          return out;
        }
        if (v instanceof Error) return v.name + ': ' + v.message;
        if (typeof v.toJSON === 'function') return conv(v.toJSON(), depth + 1);
        const o = Object.create(null);
        const keys = Object.keys(v);
        for (let i = 0; i < keys.length; i++) {
          const k = keys[i];
          try { o[k] = conv(v[k], depth + 1); } catch (e) { o[k] = unreadable(e); }
        }
        return o;
      } finally {
        active.delete(v);
      }
    } catch (e) {
      return unreadable(e);
    }
  };
  const data = conv(this, 0);
  const text = typeof data === 'string' ? data : json(data);
  if (typeof text === 'string' && text.length > MAX) return { __cut: text.length, text: text.slice(0, MAX) };
  return data;
})JS";

}  // namespace

std::string normalise_code(std::string_view code) {
  std::string_view t = trim_ws(code);
  for (;;) {
    std::string_view u = trim_ws_end(t);
    size_t nl = u.rfind('\n');
    if (nl == std::string_view::npos) break;
    std::string_view last = trim_ws_start(u.substr(nl + 1));
    if (!starts_with(last, "//")) break;
    t = u.substr(0, nl);
  }
  size_t c = t.rfind("//");
  if (c != std::string_view::npos) {
    std::string_view before = trim_ws_end(t.substr(0, c));
    std::string_view comment = t.substr(c);
    if (!before.empty() && before.back() == ';' && comment.find_first_of("\n\"'`") == std::string_view::npos) {
      t = before;
    }
  }
  t = trim_ws(t);
  while (!t.empty() && t.back() == ';') t.remove_suffix(1);
  return std::string(trim_ws(t));
}

std::string expression_form(std::string_view normalised) { return format("(\n{}\n)", normalised); }
std::string statement_form(std::string_view code) { return format("(async () => {\n{}\n})()", code); }
std::string awaited_expression(std::string_view form) {
  return format("(async (value) => await value)({})", form);
}
std::string probe_expression(std::string_view expression) {
  return format("(new Function({}), true)", json_quote(expression));
}
std::string never_settles_text(int64_t tab) {
  return format("script error in tab [{}]: Error: stopped after {}s without finishing - work that never settles", tab,
                kScriptSeconds);
}

std::string endless_loop_text() {
  return format("stopped after {}s without finishing - an endless loop", kScriptSeconds);
}

std::string result_conversion_function() {
  return replace_all(kConversionFunction, "__MAX__", std::to_string(kScriptResultLimit));
}

std::optional<std::string> exception_details_text(const Json& reply) {
  const Json* details = json_get(reply, "exceptionDetails");
  if (!details) return std::nullopt;
  std::string picked;
  bool found = false;
  const Json* exc = json_get(*details, "exception");
  if (exc && exc->is_object()) {
    const Json* d = json_get(*exc, "description");
    const Json* v = json_get(*exc, "value");
    const Json* u = json_get(*exc, "unserializableValue");
    if (d && d->is_string()) {
      picked = d->get<std::string>();
      found = true;
    } else if (v) {
      picked = json_value_to_text(*v);
      found = true;
    } else if (u && u->is_string()) {
      picked = u->get<std::string>();
      found = true;
    }
  }
  if (!found) {
    const Json* t = json_get(*details, "text");
    picked = (t && t->is_string()) ? t->get<std::string>() : std::string("script threw");
  }
  size_t nl = picked.find('\n');
  if (nl == std::string::npos) return picked;
  std::string line = picked.substr(0, nl);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

ScriptData build_script_result(const Json& reply, int64_t tab) {
  Json data;
  if (const Json* result = json_get(reply, "result")) {
    if (const Json* v = json_get(*result, "value")) {
      data = *v;
    } else if (const Json* u = json_get(*result, "unserializableValue"); u && u->is_string()) {
      data = *u;
    }
  }
  ScriptData out;
  uint64_t dropped = 0;
  const Json* cut = json_get(data, "__cut");
  const Json* cut_text = json_get(data, "text");
  if (cut && cut->is_number_integer() && (cut->is_number_unsigned() || cut->get<int64_t>() >= 0) && cut_text &&
      cut_text->is_string()) {
    uint64_t n = cut->get<uint64_t>();
    dropped = n > kScriptResultLimit ? n - kScriptResultLimit : 0;
    out.result = *cut_text;
  } else {
    std::string text = data.is_string() ? data.get<std::string>() : to_json_compact(data);
    size_t count = char_count(text);
    if (count > kScriptResultLimit) {
      out.result = truncate_chars(text, kScriptResultLimit);
      dropped = count - kScriptResultLimit;
    } else {
      out.result = std::move(data);
    }
  }
  if (dropped > 0) {
    out.message = format(
        "ran in tab [{}] - result cut at {} characters ({} more dropped): return less - pick fields, slice text, or "
        "page through it",
        tab, kScriptResultLimit, dropped);
  } else if (out.result.is_null()) {
    out.message = format(
        "ran in tab [{}] - result is null: nothing matched, or, in code with statements, nothing was returned "
        "(`return` hands a value back)",
        tab);
  } else {
    out.message = format("ran in tab [{}]", tab);
  }
  return out;
}

}  // namespace qv
