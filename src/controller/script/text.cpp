#include "controller/script/text.hpp"

#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "controller/script/result_conversion_js.hpp"
#include "controller/script/result_walk_js.hpp"
#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {
namespace {

std::string text_of_type(const Json& node) {
  const Json* t = json_get(node, "type");
  return t && t->is_string() ? t->get<std::string>() : std::string();
}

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

// The limits of the conversion are written into its text.
static_assert(kResultConversionJs.find("$RESULT_LIMIT") != std::string_view::npos);
static_assert(kResultConversionJs.find("$ARRAY_CAP") != std::string_view::npos);

std::string result_conversion_function() {
  return replace_all(replace_all(kResultConversionJs, "$RESULT_LIMIT", std::to_string(kScriptResultLimit)),
                     "$ARRAY_CAP", std::to_string(kScriptArrayCap));
}

std::string result_walk_function() { return std::string(kResultWalkJs); }

Json result_walk_arguments() {
  Json args = Json::array();
  for (int64_t limit : {kScriptWalkValues, kScriptWalkListCap, kScriptWalkChars}) {
    Json a = Json::object();
    a["value"] = limit;
    args.push_back(std::move(a));
  }
  return args;
}

namespace {

// Turns the browser's serialized form of the walk's answer into plain data.
// Every record is read at most once and every access is checked, so the work
// is bounded by the size of the form, whatever it holds.
class WalkReader {
 public:
  // `page_cut`: the page ran out of its budget, so the last thing it began
  // may be unfinished.
  WalkReader(const Json& records, const Json& kinds, bool page_cut)
      : records_(records), kinds_(kinds), used_(records.size()), page_cut_(page_cut) {}

  Json value(const Json& token, int depth) {
    if (failed()) return nullptr;
    if (depth > kMaxDepth) return fail("nested deeper than the page reads");
    const std::string type = text_of(json_get(token, "type"));
    const Json* v = json_get(token, "value");
    if (type == "null" || type == "undefined") return nullptr;
    if (type == "boolean") return v && v->is_boolean() ? *v : fail("a truth value without its value");
    if (type == "number") return number(v);
    if (type != "string" || !v || !v->is_string()) return fail("a value of no known form");
    const std::string& s = v->get_ref<const std::string&>();
    if (s.empty()) return fail("an empty token");
    const std::string rest = s.substr(1);
    switch (s[0]) {
      case 's':
      case 'x':
      case 'y':
        return rest;
      case 'u':
        return nullptr;
      case 'z': {
        const size_t colon = rest.find(':');
        auto more = colon == std::string::npos ? std::nullopt : parse_count(rest.substr(0, colon));
        if (!more) return fail("a long text without its length");
        add_skipped(*more);
        return rest.substr(colon + 1);
      }
      case 'r': {
        auto id = parse_count(rest);
        if (!id) return fail("a reference without its number");
        return record(*id, depth);
      }
      default:
        return fail("a token of no known kind");
    }
  }

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  uint64_t skipped() const { return skipped_; }
  bool cut() const { return cut_; }

 private:
  static constexpr int kMaxDepth = 40;
  static constexpr size_t kHead = 8;

  static std::string text_of(const Json* v) { return v && v->is_string() ? v->get<std::string>() : std::string(); }

  Json fail(const std::string& why) {
    if (error_.empty()) error_ = why;
    return nullptr;
  }

  void add_skipped(uint64_t n) { skipped_ = n > UINT64_MAX - skipped_ ? UINT64_MAX : skipped_ + n; }

  static std::optional<uint64_t> parse_count(const std::string& t) {
    if (t.empty() || t.size() > 19) return std::nullopt;
    uint64_t n = 0;
    for (char c : t) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    return n;
  }

  Json number(const Json* v) {
    if (!v) return fail("a number without its value");
    if (v->is_number()) return *v;
    // NaN and the infinities have no JSON form; minus zero reads as zero.
    if (v->is_string()) return v->get_ref<const std::string&>() == "-0" ? Json(0) : Json();
    return fail("a number of no known form");
  }

  static std::optional<uint64_t> count_at(const Json& items, size_t i) {
    const Json* v = json_get(items[i], "value");
    if (text_of(json_get(items[i], "type")) != "number" || !v || !v->is_number_integer()) return std::nullopt;
    if (!v->is_number_unsigned() && v->get<int64_t>() < 0) return std::nullopt;
    return v->get<uint64_t>();
  }

  static std::optional<bool> flag_at(const Json& items, size_t i) {
    const Json* v = json_get(items[i], "value");
    if (text_of(json_get(items[i], "type")) != "boolean" || !v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
  }

  static bool is_null(const Json& token) { return text_of(json_get(token, "type")) == "null"; }

  // The text a Map key reads as when it names an object's member, or none
  // when it is no plain value.
  static std::optional<std::string> key_text(const Json& token) {
    const std::string type = text_of(json_get(token, "type"));
    const Json* v = json_get(token, "value");
    if (type == "null") return "null";
    if (type == "boolean" && v && v->is_boolean()) return v->get<bool>() ? "true" : "false";
    if (type == "number" && v) {
      if (v->is_number_integer()) return to_json_compact(*v);
      if (v->is_string() && v->get_ref<const std::string&>() == "-0") return "0";
      return std::nullopt;
    }
    if (type != "string" || !v || !v->is_string()) return std::nullopt;
    const std::string& s = v->get_ref<const std::string&>();
    if (s == "u") return "undefined";
    if (s.size() >= 1 && s[0] == 's') return s.substr(1);
    return std::nullopt;
  }

  static std::string node_text(const Json& kind) {
    const Json* value = json_get(kind, "value");
    std::string name = value ? text_of(json_get(*value, "localName")) : std::string();
    std::string id;
    if (const Json* attrs = value ? json_get(*value, "attributes") : nullptr) id = text_of(json_get(*attrs, "id"));
    return format("<{}{}{}> is not data - map it to text/attributes first", name.empty() ? "node" : name,
                  id.empty() ? "" : "#", id);
  }

  struct Parts {
    const Json* items = nullptr;
    std::optional<uint64_t> length;
    size_t elements = 0, entries = 0, members = 0;
  };

  // The record's items, checked: its head, then as many element and entry
  // tokens as it says, then key and token pairs.
  std::optional<Parts> parts(uint64_t id) {
    const Json* rec = id < records_.size() ? &records_[id] : nullptr;
    const Json* items = rec ? json_get(*rec, "value") : nullptr;
    if (!items || !items->is_array() || items->size() < kHead) return std::nullopt;
    Parts p;
    p.items = items;
    if (!is_null((*items)[0])) {
      p.length = count_at(*items, 0);
      if (!p.length) return std::nullopt;
    }
    auto e = count_at(*items, 1);
    if (!e) return std::nullopt;
    uint64_t s = 0;
    if (const Json* sv = json_get((*items)[2], "value"); !(sv && sv->is_number_integer() && sv->get<int64_t>() == -1)) {
      auto c = count_at(*items, 2);
      if (!c) return std::nullopt;
      s = *c;
    }
    const size_t body = items->size() - kHead;
    if (*e > body || s > body - *e || (body - *e - s) % 2 != 0) return std::nullopt;
    p.elements = *e;
    p.entries = s;
    p.members = (body - *e - s) / 2;
    return p;
  }

  const Json& element(const Parts& p, size_t i) const { return (*p.items)[kHead + i]; }
  const Json& entry(const Parts& p, size_t i) const { return (*p.items)[kHead + p.elements + i]; }
  const Json& member_key(const Parts& p, size_t i) const { return (*p.items)[kHead + p.elements + p.entries + 2 * i]; }
  const Json& member_token(const Parts& p, size_t i) const {
    return (*p.items)[kHead + p.elements + p.entries + 2 * i + 1];
  }

  Json record(uint64_t id, int depth) {
    if (id >= used_.size()) return fail("a reference to no record");
    if (used_[id]) return fail("a record referred to twice");
    used_[id] = true;
    auto p = parts(id);
    if (!p) return fail("a record of no known form");
    const Json* kind_node = id < kinds_.size() ? &kinds_[id] : nullptr;
    const std::string kind = kind_node ? text_of(json_get(*kind_node, "type")) : std::string();
    if (kind.empty()) return fail("a record of no known kind");
    const Json& items = *p->items;
    if (kind == "window") return "<Window> is not data";
    if (!is_null(items[6])) return value(items[6], depth);
    if (kind == "node") return node_text(*kind_node);
    if (kind == "error") {
      const Json* t = json_get(items[3], "value");
      return t && t->is_string() ? *t : Json("Error");
    }
    if (kind == "date") {
      // The browser's own text of the date, which no page replaces.
      if (const Json* d = json_get(*kind_node, "value"); d && d->is_string()) {
        return d->get_ref<const std::string&>() == "Invalid Date" ? Json() : *d;
      }
      auto has = flag_at(items, 4);
      return has && *has ? value(items[5], depth + 1) : Json();
    }
    if (kind == "set") {
      Json out = Json::array();
      for (size_t i = 0; i < p->entries && !failed(); ++i) out.push_back(value(entry(*p, i), depth + 1));
      return out;
    }
    if (kind == "map") return map(*p, depth);
    auto is_array = flag_at(items, 7);
    const bool list = kind == "array" || kind == "nodelist" || kind == "htmlcollection";
    if (list || (kind == "proxy" && is_array && *is_array)) {
      Json out = Json::array();
      for (size_t i = 0; i < p->elements && !failed(); ++i) out.push_back(value(element(*p, i), depth + 1));
      if (p->length && *p->length > p->elements) tail(out, *p->length, p->elements);
      return out;
    }
    if (kind == "regexp") return Json::object();
    if (auto has = flag_at(items, 4); has && *has) return value(items[5], depth + 1);
    // Members of a list too long to read whole were left unread.
    if (p->length && *p->length > p->elements) cut_ = true;
    Members out;
    std::vector<bool> taken(p->elements);
    for (size_t i = 0; i < p->members && !failed(); ++i) {
      const Json* k = json_get(member_key(*p, i), "value");
      if (text_of(json_get(member_key(*p, i), "type")) != "string" || !k || !k->is_string()) {
        return fail("a member without its key");
      }
      const std::string& key = k->get_ref<const std::string&>();
      const Json& t = member_token(*p, i);
      const Json* tv = json_get(t, "value");
      if (tv && tv->is_string() && !tv->get_ref<const std::string&>().empty() &&
          tv->get_ref<const std::string&>()[0] == 'e') {
        // A member that is one of the elements read above.
        auto at = parse_count(tv->get_ref<const std::string&>().substr(1));
        if (!at || *at >= p->elements || taken[*at]) return fail("a member naming no element");
        taken[*at] = true;
        out.put(key, value(element(*p, *at), depth + 1));
      } else {
        out.put(key, value(t, depth + 1));
      }
    }
    return std::move(out.object);
  }

  // The JSON text left out of a list read only in part, as much per member
  // left out as the members read took (a hole's "null," when none was read).
  void tail(const Json& read, uint64_t length, size_t count) {
    const uint64_t left = length - count;
    if (count == 0) {
      const long double all = static_cast<long double>(left) * 5 - 1;
      add_skipped(all >= static_cast<long double>(UINT64_MAX) ? UINT64_MAX : static_cast<uint64_t>(all));
      return;
    }
    const long double each = static_cast<long double>(char_count(to_json_compact(read)) - 1) / count;
    const long double all = each * static_cast<long double>(left);
    add_skipped(all >= static_cast<long double>(UINT64_MAX) ? UINT64_MAX : static_cast<uint64_t>(all + 0.5L));
  }

  Json map(const Parts& p, int depth) {
    // Each entry is a record of the pair [key, value].
    std::vector<std::pair<const Json*, const Json*>> pairs;
    for (size_t i = 0; i < p.entries; ++i) {
      const Json* t = json_get(entry(p, i), "value");
      const std::string s = t && t->is_string() ? t->get<std::string>() : std::string();
      auto id = s.size() > 1 && s[0] == 'r' ? parse_count(s.substr(1)) : std::nullopt;
      if (!id || *id >= used_.size() || used_[*id]) return fail("a map entry of no known form");
      used_[*id] = true;
      auto e = parts(*id);
      if (e && e->elements < 2 && page_cut_) {
        // The budget ran out inside this entry: the entries before it.
        cut_ = true;
        break;
      }
      if (!e || e->elements < 2) return fail("a map entry of no known form");
      pairs.emplace_back(&element(*e, 0), &element(*e, 1));
    }
    // Members named by each key's text, unless a key is no plain value or two
    // keys read alike: then the entries as [key, value] pairs, so that none
    // is lost.
    std::unordered_set<std::string> names;
    bool as_members = true;
    for (const auto& [k, v] : pairs) {
      auto name = key_text(*k);
      if (!name || !names.insert(*name).second) {
        as_members = false;
        break;
      }
    }
    if (as_members) {
      Members out;
      for (const auto& [k, v] : pairs) {
        if (failed()) break;
        out.put(*key_text(*k), value(*v, depth + 1));
      }
      return std::move(out.object);
    }
    Json out = Json::array();
    for (const auto& [k, v] : pairs) {
      if (failed()) break;
      Json key = value(*k, depth + 1);
      out.push_back(Json::array({std::move(key), value(*v, depth + 1)}));
    }
    return out;
  }

  // An object's members added in order; a key met again replaces its value.
  // Kept apart from the object's own lookup, which searches its members one
  // by one.
  struct Members {
    Json object = Json::object();
    std::unordered_map<std::string, size_t> at;
    void put(const std::string& key, Json v) {
      auto& items = static_cast<Json::object_t::Container&>(object.get_ref<Json::object_t&>());
      auto [it, fresh] = at.try_emplace(key, items.size());
      if (fresh) {
        items.emplace_back(key, std::move(v));
      } else {
        items[it->second].second = std::move(v);
      }
    }
  };

  const Json& records_;
  const Json& kinds_;
  std::vector<bool> used_;
  bool page_cut_ = false;
  std::string error_;
  uint64_t skipped_ = 0;
  bool cut_ = false;
};

const Json* array_value(const Json* node) {
  if (!node || text_of_type(*node) != "array") return nullptr;
  const Json* v = json_get(*node, "value");
  return v && v->is_array() ? v : nullptr;
}

}  // namespace

SerializedRead read_serialized_result(const Json& serialized) {
  SerializedRead out;
  const Json* top = array_value(&serialized);
  if (!top || top->size() != 4) {
    out.error = "not the page's answer";
    return out;
  }
  const Json* records = array_value(&(*top)[0]);
  const Json* wrap = array_value(&(*top)[1]);
  const Json* kinds = wrap && wrap->size() == 1 ? array_value(&(*wrap)[0]) : nullptr;
  const Json* cut = json_get((*top)[3], "value");
  if (!records || !kinds || !cut || !cut->is_boolean()) {
    out.error = "not the page's answer";
    return out;
  }
  WalkReader reader(*records, *kinds, cut->get<bool>());
  Json data = reader.value((*top)[2], 0);
  if (reader.failed()) {
    out.error = reader.error();
    return out;
  }
  out.data = std::move(data);
  out.cut = cut->get<bool>() || reader.cut();
  out.skipped = reader.skipped();
  return out;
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

Json unread_result() {
  Json reply = Json::object();
  reply["unread"] = true;
  return reply;
}

Json walked_reply(SerializedRead read) {
  Json reply = Json::object();
  reply["result"]["value"] = std::move(read.data);
  if (read.cut) reply["cut"] = true;
  if (read.skipped > 0) reply["skipped"] = read.skipped;
  return reply;
}

ScriptData build_script_result(const Json& reply, int64_t tab) {
  if (json_get(reply, "unread")) {
    return {nullptr, format("ran in tab [{}] - its result could not be read: return plain data (text, numbers, lists, "
                            "objects) or less of it",
                            tab)};
  }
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
  } else if (json_get(reply, "cut")) {
    // The page stopped reading before the end: what it read, as text, and
    // no count of what it left.
    std::string text = data.is_string() ? data.get<std::string>() : to_json_compact(data);
    out.result = truncate_chars(text, kScriptResultLimit);
    out.message = format(
        "ran in tab [{}] - result cut at {} characters (the rest was too large to read): return less - pick fields, "
        "slice text, or page through it",
        tab, char_count(out.result.get<std::string>()));
    return out;
  } else {
    std::string text = data.is_string() ? data.get<std::string>() : to_json_compact(data);
    uint64_t skipped = 0;
    if (const Json* sk = json_get(reply, "skipped"); sk && sk->is_number_unsigned()) skipped = sk->get<uint64_t>();
    const uint64_t chars = char_count(text);
    const uint64_t count = skipped > UINT64_MAX - chars ? UINT64_MAX : chars + skipped;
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
