// The fields a choice is made in: a checkbox or radio button set to the
// state a text names, an option chosen in a select, each read back.
#include "controller/input/parts.hpp"

#include <algorithm>

#include "controller/action_args.hpp"
#include "controller/input/around_node_js.hpp"
#include "controller/input/box_state_js.hpp"
#include "controller/input/choose_option_js.hpp"
#include "controller/input/option_held_js.hpp"
#include "controller/input/page_still_js.hpp"
#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {
namespace {

// How much of a select's option list a refusal shows.
constexpr size_t kOptionListChars = 300;
// How long a box may take to show the state it was pressed for.
constexpr int kBoxWaitMs = 1000;
// How long what the page shows anew is watched for after a choice, at
// most.
constexpr int kShownWatchMs = 10000;
// How long the page holds still after a change it heard before its select
// is read (a set-back by a timer comes within it), and at most how long
// that is waited for from the change.
constexpr int kStillMs = 300;
constexpr int kStillMostMs = 2000;
constexpr double kListenersSeconds = 5.0;
constexpr const char* kListenersGroup = "qv-change-heard";

// The options' texts quoted, as many as fit the list's length, then how
// many more there are.
std::string option_list(const Json& answer) {
  const Json* options = json_get(answer, "options");
  std::string out;
  size_t listed = 0;
  if (options != nullptr && options->is_array()) {
    for (const Json& o : *options) {
      std::string quoted = quoted_text(o.is_string() ? o.get_ref<const std::string&>() : json_value_to_text(o));
      if (listed > 0 && out.size() + 2 + quoted.size() > kOptionListChars) break;
      if (listed > 0) out += ", ";
      out += quoted;
      ++listed;
    }
  }
  const Json* total = json_get(answer, "total");
  const int64_t all = std::max<int64_t>(json_to_i64(total != nullptr ? *total : Json()).value_or(0),
                                        static_cast<int64_t>(listed));
  if (all == 0) return "none";
  if (all > static_cast<int64_t>(listed)) out += format(" and {} more", all - static_cast<int64_t>(listed));
  return out;
}

// A box that did not end in the state it was pressed for.
Error box_error(FieldKind kind, bool want, std::string_view who) {
  if (kind == FieldKind::Radio) return Error::msg(format("the radio button {} did not stay selected", who));
  return Error::msg(format("the checkbox {} did not stay {}", who, want ? "checked" : "unchecked"));
}

}  // namespace

std::optional<bool> box_state_named(std::string_view text) {
  const std::string t = to_lower_ascii(trim_ws(text));
  for (const char* w : {"true", "yes", "on", "1", "checked"})
    if (t == w) return true;
  for (const char* w : {"false", "no", "off", "0", "unchecked"})
    if (t == w) return false;
  return std::nullopt;
}

Result<bool> wanted_box_state(FieldKind kind, std::string_view text, std::string_view who) {
  const auto want = box_state_named(text);
  if (kind == FieldKind::Radio) {
    if (want && *want) return true;
    if (want)
      return Error::msg(format("{} is a radio button and cannot be cleared - choose another option of its group "
                               "instead",
                               who));
    return Error::msg(format("{} is a radio button - input takes true, yes, on, 1 or checked to select it (click "
                             "selects it too), not {}",
                             who, quoted_text(text)));
  }
  if (want) return *want;
  return Error::msg(format("{} is a checkbox - input takes true, yes, on, 1 or checked to check it, or false, no, "
                           "off, 0 or unchecked to clear it (click toggles it), not {}",
                           who, quoted_text(text)));
}

Status box_stayed(NodeScope& scope, const InputField& field, bool want, std::string_view who) {
  auto now = call_on(scope, field.node, kBoxStateJs, {{Json(want)}, {Json(kBoxWaitMs)}}, true);
  if (now.ok() && now->is_boolean() && now->get<bool>()) return ok_status();
  return box_error(field.kind, want, who);
}

Status box_still(NodeScope& scope, const std::string& session, int64_t box, FieldKind kind, bool want,
                 std::string_view who, const std::optional<PageNode>& kept) {
  // The box as the action found it, when it is kept: it is read only while
  // its document is shown in a frame, as only then is it found by its
  // backend id.
  auto node = kept ? kept : node_by_backend(scope, session, box);
  if (!node) return ok_status();
  static const std::string in_frame = in_frame_only(kBoxStateJs);
  auto now = call_on(scope, *node, in_frame, {{Json(want)}, {Json(0)}}, true);
  if (!now.ok() || !now->is_boolean() || now->get<bool>()) return ok_status();
  return box_error(kind, want, who);
}

Status choose_option(NodeScope& scope, const InputField& field, const std::string& text, std::string_view who,
                     ChosenOption* after) {
  auto answer = call_on(scope, field.node, kChooseOptionJs, {{Json(text)}, {Json(kShownWatchMs)}});
  if (!answer.ok()) return std::move(answer).error();
  if (json_get(*answer, "missing") != nullptr)
    return Error::msg(
        format("the select {} has no option {} - its options are: {}", who, quoted_text(text), option_list(*answer)));
  if (json_get(*answer, "disabled_option") != nullptr)
    return Error::msg(format("the option {} of the select {} is disabled", quoted_text(text), who));
  const Json* chosen = json_get(*answer, "chosen");
  const bool held = chosen != nullptr && chosen->is_boolean() && chosen->get<bool>();
  if (after != nullptr) {
    after->session = field.node.session;
    after->select = backend_id_of(scope, field.node).value_or(-1);
    after->node = field.node;
    after->text = text;
    after->held = held;
    if (after->select >= 0) return ok_status();
  }
  if (!held) return Error::msg(format("the select {} did not take the option {}", who, quoted_text(text)));
  return ok_status();
}

bool change_heard(NodeScope& scope, const ChosenOption& chosen) {
  // The listeners a page added are told on its own world's objects: the
  // select is read there, by its backend id, and its objects let go after.
  CdpSession& s = scope.session();
  const std::optional<std::string> sid = chosen.session;
  const auto call = [&](const char* method, Json params) {
    return cdp_call(s, method, std::move(params), sid, kListenersSeconds);
  };
  const auto object_of = [](const CdpResult<Json>& reply, const char* member) {
    const Json* o = reply.ok() ? json_get(*reply, member) : nullptr;
    return o != nullptr ? json_str_or(*o, "objectId") : std::string();
  };
  struct LetGo {
    CdpSession& s;
    const std::optional<std::string>& sid;
    ~LetGo() {
      Json p = Json::object();
      p["objectGroup"] = kListenersGroup;
      (void)cdp_send(s, "Runtime.releaseObjectGroup", p, sid);
    }
  } let_go{s, sid};
  Json resolve = Json::object();
  resolve["backendNodeId"] = chosen.select;
  resolve["objectGroup"] = kListenersGroup;
  const std::string select = object_of(call("DOM.resolveNode", std::move(resolve)), "object");
  if (select.empty()) return true;
  Json around = Json::object();
  around["objectId"] = select;
  around["functionDeclaration"] = std::string(kAroundNodeJs);
  around["objectGroup"] = kListenersGroup;
  const std::string list = object_of(call("Runtime.callFunctionOn", std::move(around)), "result");
  if (list.empty()) return true;
  Json props = Json::object();
  props["objectId"] = list;
  props["ownProperties"] = true;
  auto items = call("Runtime.getProperties", std::move(props));
  const Json* result = items.ok() ? json_get(*items, "result") : nullptr;
  if (result == nullptr || !result->is_array()) return true;
  std::vector<CdpCommand> asks;
  for (const Json& p : *result) {
    const Json* v = json_get(p, "value");
    const std::string id = v != nullptr ? json_str_or(*v, "objectId") : std::string();
    if (id.empty() || json_str_or(p, "name") == "__proto__") continue;
    Json ask = Json::object();
    ask["objectId"] = id;
    ask["depth"] = 0;
    asks.push_back(CdpCommand{"DOMDebugger.getEventListeners", std::move(ask), sid, kListenersSeconds});
  }
  for (const auto& reply : cdp_call_batch(s, asks)) {
    const Json* listeners = reply.ok() ? json_get(*reply, "listeners") : nullptr;
    if (listeners == nullptr || !listeners->is_array()) return true;
    for (const Json& l : *listeners)
      if (const std::string type = json_str_or(l, "type"); type == "change" || type == "input") return true;
  }
  return false;
}

void page_held_still(NodeScope& scope, const PageNode& select) {
  (void)call_on(scope, select, kPageStillJs, {{Json(kStillMs)}, {Json(kStillMostMs)}}, true);
}

std::string shown_anew_text(const Json& answer) {
  const auto quoted = [&answer](const char* name) {
    std::string out;
    const Json* lines = json_get(answer, name);
    if (lines == nullptr || !lines->is_array()) return out;
    for (const Json& l : *lines) {
      if (!l.is_string()) continue;
      if (!out.empty()) out += ", ";
      out += quoted_text(l.get_ref<const std::string&>());
    }
    return out;
  };
  const std::string added = quoted("added"), gone = quoted("gone");
  if (added.empty() && gone.empty()) return std::string();
  if (gone.empty()) return format("the page now shows {}", added);
  if (added.empty()) return format("the page no longer shows {}", gone);
  return format("the page now shows {} and no longer shows {}", added, gone);
}

Result<std::string> option_still(NodeScope& scope, const ChosenOption& chosen, std::string_view who) {
  if (chosen.select < 0) return std::string();
  // The select as the action found it, when it is kept: it is read only
  // while its document is shown in a frame, as only then is it found by
  // its backend id (a change that loads another page is the navigation's
  // answer).
  auto node = chosen.node ? chosen.node : node_by_backend(scope, chosen.session, chosen.select);
  if (!node) return std::string();
  static const std::string in_frame = in_frame_only(kOptionHeldJs);
  auto now = call_on(scope, *node, in_frame, {{Json(chosen.text)}});
  if (!now.ok() || !now->is_object()) return std::string();
  const std::string anew = shown_anew_text(*now);
  const Json* held = json_get(*now, "held");
  if (held != nullptr && held->is_boolean() && held->get<bool>()) return anew.empty() ? anew : " - " + anew;
  return Error::msg(format("the select {} did not keep the option {}: the page took the change once (its change "
                           "ran{}) and set the select back to {}{} - choosing {} again sends the change to the "
                           "page again",
                           who, quoted_text(chosen.text),
                           chosen.answered ? " and the answers it asked for came"
                                           : ", but the answers it asked for had not all come after 2 s",
                           quoted_text(json_str_or(*now, "now")), anew.empty() ? anew : "; " + anew,
                           quoted_text(chosen.text)));
}

}  // namespace qv
