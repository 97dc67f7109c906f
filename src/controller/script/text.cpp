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
  for (int64_t bound : {kScriptWalkChars, kScriptWalkShown}) {
    Json a = Json::object();
    a["value"] = bound;
    args.push_back(std::move(a));
  }
  return args;
}

namespace {

const Json* array_value(const Json* node) {
  if (!node || text_of_type(*node) != "array") return nullptr;
  const Json* v = json_get(*node, "value");
  return v && v->is_array() ? v : nullptr;
}

// The values of an object the page made without a prototype, whose members
// are numbered from 0 in order; none for any other form.
std::optional<std::vector<const Json*>> numbered(const Json* node) {
  if (!node || text_of_type(*node) != "object") return std::nullopt;
  const Json* v = json_get(*node, "value");
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<const Json*> out;
  out.reserve(v->size());
  for (const Json& pair : *v) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() ||
        pair[0].get_ref<const std::string&>() != std::to_string(out.size())) {
      return std::nullopt;
    }
    out.push_back(&pair[1]);
  }
  return out;
}

// Turns the browser's serialized form of the walk's answer into plain data.
// Every record is read at most once and every access is checked, so the work
// is bounded by the size of the form, whatever it holds. The browser's kind
// of each object decides what it is; where the page's own reading of it
// disagrees (it read a list where the browser sees none, or the other way),
// the answer is not read at all.
class WalkReader {
 public:
  // `page_cut`: the page ran out of its budget, so the last thing it began
  // may be unfinished.
  WalkReader(std::vector<const Json*> records, std::vector<const Json*> kinds, bool page_cut)
      : records_(std::move(records)), kinds_(std::move(kinds)), used_(records_.size()), page_cut_(page_cut) {}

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

  static std::optional<uint64_t> count_of(const Json& item) {
    const Json* v = json_get(item, "value");
    if (text_of(json_get(item, "type")) != "number" || !v || !v->is_number_integer()) return std::nullopt;
    if (!v->is_number_unsigned() && v->get<int64_t>() < 0) return std::nullopt;
    return v->get<uint64_t>();
  }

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

  // A record's items, taken once.
  std::optional<std::vector<const Json*>> take(uint64_t id) {
    if (id >= used_.size() || used_[id]) return std::nullopt;
    used_[id] = true;
    auto items = numbered(records_[id]);
    if (!items || items->empty() || text_of_type(*(*items)[0]) != "string") return std::nullopt;
    return items;
  }

  // The end of a record read no further: an object without members.
  static const Json& no_members() {
    static const Json* end = new Json{{"type", "string"}, {"value", "o"}};
    return *end;
  }

  static std::string how_of(const std::vector<const Json*>& items) { return text_of(json_get(*items[0], "value")); }

  Json record(uint64_t id, int depth) {
    if (id >= used_.size()) return fail("a reference to no record");
    if (used_[id]) return fail("a record referred to twice");
    auto taken = take(id);
    if (!taken) return fail("a record of no known form");
    std::vector<const Json*> items = std::move(*taken);
    const std::string kind = id < kinds_.size() ? text_of_type(*kinds_[id]) : std::string();
    if (kind.empty()) return fail("a record of no known kind");
    if (kind == "window") return "<Window> is not data";
    if (how_of(items) == "f") return items.size() >= 2 ? value(*items[1], depth) : fail("a failure without its text");
    // What the page read besides, for the kinds that ask for it.
    std::optional<std::string> label, error;
    std::optional<std::vector<const Json*>> got;
    for (;;) {
      const std::string mark = how_of(items);
      size_t take_n = 2;
      if (mark == "N" || mark == "E") {
        if (items.size() < 3 || text_of_type(*items[1]) != "string") return fail("a record of no known form");
        (mark == "N" ? label : error) = text_of(json_get(*items[1], "value"));
      } else if (mark == "M") {
        auto count = items.size() >= 2 ? count_of(*items[1]) : std::nullopt;
        if (!count || *count > items.size() - 2) return fail("entries beyond their record");
        got.emplace(items.begin() + 2, items.begin() + 2 + static_cast<ptrdiff_t>(*count));
        take_n += *count;
        // The budget ran out among the entries: nothing follows them.
        if (take_n == items.size() && page_cut_) items.push_back(&no_members());
      } else {
        break;
      }
      items.erase(items.begin(), items.begin() + static_cast<ptrdiff_t>(take_n));
      if (items.empty() || text_of_type(*items[0]) != "string") return fail("a record of no known form");
    }
    if (kind == "node") return label ? Json(*label) : Json(node_text(*kinds_[id]));
    if (kind == "error") return error ? Json(*error) : Json("Error");
    const std::string how = how_of(items);
    const bool page_list = how == "a" || how == "t" || how == "i" || how == "g";
    // The page's reading against the browser's kind.
    if ((kind == "array" && how != "a") || (kind == "typedarray" && how != "t") ||
        ((kind == "nodelist" || kind == "htmlcollection") && how != "i") ||
        (how == "a" && kind != "array" && kind != "proxy") || (how == "t" && kind != "typedarray")) {
      return fail("the page's reading of an object is not what the browser sees");
    }
    if (page_list) return elements(items, depth);
    if (kind == "date") {
      // The browser's own text of the date, which no page replaces.
      if (const Json* d = json_get(*kinds_[id], "value"); d && d->is_string()) {
        return d->get_ref<const std::string&>() == "Invalid Date" ? Json() : *d;
      }
      return how == "j" && items.size() == 2 ? value(*items[1], depth + 1) : Json();
    }
    if (kind == "map" || kind == "set") {
      if (!got) return fail("a map or set not read by its entries");
      return kind == "set" ? set(*got, depth) : map(*got, depth);
    }
    if (kind == "regexp") return Json::object();
    if (how == "j") return items.size() == 2 ? value(*items[1], depth + 1) : fail("a record of no known form");
    if (how != "o") return fail("a record of no known form");
    return members(items, 1, depth);
  }

  Json error_text(const Json& token) {
    const Json* t = json_get(token, "value");
    return t && t->is_string() ? *t : Json("Error");
  }

  // [how, length, element tokens...]: every element read, or the list was
  // cut by the budget.
  Json elements(const std::vector<const Json*>& items, int depth) {
    auto length = items.size() >= 2 ? count_of(*items[1]) : std::nullopt;
    if (!length) return fail("a list without its length");
    const size_t read = items.size() - 2;
    if (read > *length) return fail("a list longer than its length");
    if (read < *length) cut_ = true;
    Json out = Json::array();
    for (size_t i = 0; i < read && !failed(); ++i) out.push_back(value(*items[2 + i], depth + 1));
    return out;
  }

  // An object's members from `first` on, as key and token pairs.
  Json members(const std::vector<const Json*>& items, size_t first, int depth) {
    if ((items.size() - first) % 2 != 0) return fail("a member without its value");
    Members out;
    for (size_t i = first; i < items.size() && !failed(); i += 2) {
      const Json* k = json_get(*items[i], "value");
      if (text_of_type(*items[i]) != "string" || !k || !k->is_string()) return fail("a member without its key");
      out.put(k->get_ref<const std::string&>(), value(*items[i + 1], depth + 1));
    }
    return std::move(out.object);
  }

  Json set(const std::vector<const Json*>& got, int depth) {
    Json out = Json::array();
    for (size_t i = 0; i < got.size() && !failed(); ++i) out.push_back(value(*got[i], depth + 1));
    return out;
  }

  Json map(const std::vector<const Json*>& got, int depth) {
    // Each entry is a record of the list [key, value].
    std::vector<std::pair<const Json*, const Json*>> pairs;
    for (const Json* entry : got) {
      const std::string s = text_of(json_get(*entry, "value"));
      auto id = s.size() > 1 && s[0] == 'r' ? parse_count(s.substr(1)) : std::nullopt;
      auto e = id && *id < used_.size() && *id < kinds_.size() && text_of_type(*kinds_[*id]) == "array"
                   ? take(*id)
                   : std::nullopt;
      if (!e || how_of(*e) != "a") return fail("a map entry of no known form");
      if (e->size() < 4 && page_cut_) {
        // The budget ran out inside this entry: the entries before it.
        cut_ = true;
        break;
      }
      if (e->size() != 4) return fail("a map entry of no known form");
      pairs.emplace_back((*e)[2], (*e)[3]);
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

  std::vector<const Json*> records_;
  std::vector<const Json*> kinds_;
  std::vector<bool> used_;
  bool page_cut_ = false;
  std::string error_;
  uint64_t skipped_ = 0;
  bool cut_ = false;
};

}  // namespace

SerializedRead read_serialized_result(const Json& serialized) {
  SerializedRead out;
  const Json* top = array_value(&serialized);
  if (!top || top->size() != 4) {
    out.error = "not the page's answer";
    return out;
  }
  auto records = numbered(&(*top)[0]);
  const Json* wrap = array_value(&(*top)[1]);
  auto kinds = wrap && wrap->size() == 1 ? numbered(&(*wrap)[0]) : std::nullopt;
  const Json* cut = json_get((*top)[3], "value");
  if (!records || !kinds || !cut || !cut->is_boolean()) {
    out.error = "not the page's answer";
    return out;
  }
  WalkReader reader(std::move(*records), std::move(*kinds), cut->get<bool>());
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
