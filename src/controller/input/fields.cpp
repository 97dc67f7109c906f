#include "controller/input/fields.hpp"

#include "controller/input/describe_field_js.hpp"
#include "controller/input/field_of_js.hpp"
#include "controller/input/parts.hpp"
#include "controller/input/types.hpp"
#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {
namespace {

// How much of a text an answer quotes.
constexpr size_t kQuotedChars = 200;

}  // namespace

std::string refusal_text(std::string_view who, const Json& answer) {
  const bool disabled = json_str_or(answer, "refused") == "disabled";
  return format("{} does not take input - the field is {}", who, disabled ? "disabled" : "read-only");
}

std::string quoted_text(std::string_view text) {
  std::string out = truncate_chars(text, kQuotedChars);
  if (out.size() < text.size()) out += "…";
  return json_quote(out);
}

Result<InputField> find_input_field(NodeScope& scope, const std::string& page_session,
                                    const std::optional<PageNode>& named, PressPoint p, std::string_view who,
                                    const ScanNames* names, const Json* described) {
  const std::string no_input = format("{} does not take input - it is not a text field, a text area, an editable "
                                      "area, a select, a checkbox or a radio button",
                                      who);
  std::optional<PageNode> field, pressed = named;
  // The scan named the element a code editor's root or a line of one.
  bool code_editor = false;
  if (names != nullptr)
    if (auto it = names->nodes.find(names->number); it != names->nodes.end()) code_editor = it->second.code_editor;
  Json kind;
  bool widget = false, bare = false;
  // Its field, or the field it stands for.
  const auto take = [&](const PageNode& from, const PageNode* inside) -> bool {
    auto d = described != nullptr && named && &from == &*named && inside == nullptr
                 ? Result<Json>(*described)
                 : call_on(scope, from, kDescribeFieldJs,
                           {{text_input_types_arg()}, inside ? NodeArg{Json(), inside} : NodeArg{Json()}});
    if (!d.ok() || !d->is_object()) return false;
    if (const Json* connected = json_get(*d, "connected"); connected == nullptr || !json_truthy(*connected)) {
      pressed.reset();
      return false;
    }
    const std::string which = json_str_or(*d, "field");
    if (const Json* h = json_get(*d, "holds_editable"); h != nullptr && named && &from == &*named) {
      widget = json_truthy(*h);
      const Json* part = json_get(*d, "editable_part");
      bare = part == nullptr || !json_truthy(*part);
    } else if (const Json* c = json_get(*d, "text_cursor"); c != nullptr && inside != nullptr && named &&
               inside == &*named && json_truthy(*c)) {
      // Its press point shows the text cursor (a line of a code editor
      // over which the editor lies): a widget too.
      widget = true;
    }
    if (which == "self") {
      field = from;
    } else if (which == "other") {
      auto other = node_from(scope, from, kFieldOfJs, {inside ? NodeArg{Json(), inside} : NodeArg{Json()}});
      if (!other.ok() || !*other) return false;
      field = std::move(**other);
    } else {
      return false;
    }
    kind = std::move(*d);
    return true;
  };
  if (!named || !take(*named, nullptr)) {
    // A field of the named element at its click point (a search box inside
    // a numbered wrapper); without the scan's node, the field there.
    std::optional<PageNode> hit;
    if (!pressed && names != nullptr) {
      auto named_hit = element_named_at(scope, page_session, p, who, *names);
      if (!named_hit.ok()) return std::move(named_hit).error();
      hit = std::move(*named_hit);
    } else {
      hit = element_at(scope, page_session, p.x, p.y);
    }
    if (hit && !pressed) {
      take(*hit, nullptr);
    } else if (hit && hit->session == pressed->session) {
      take(*hit, &*pressed);
    }
  }
  if (!field && widget && pressed) {
    // Pressed first: whether its editable part takes the focus decides.
    InputField out{*pressed, FieldKind::Text, false, pressed};
    out.through = true;
    out.bare = bare;
    out.code_editor = code_editor;
    return out;
  }
  if (!field) return Error::msg(no_input);
  const std::string k = json_str_or(kind, "kind");
  const std::string refused = json_str_or(kind, "refused");
  if (!refused.empty()) return Error::msg(refusal_text(who, kind));
  InputField out{std::move(*field), FieldKind::Text, false, std::nullopt};
  out.pressed = pressed ? std::move(pressed) : std::optional<PageNode>(out.node);
  out.code_editor = code_editor;
  if (k == "select") {
    out.kind = FieldKind::Select;
  } else if (k == "checkbox" || k == "radio") {
    out.kind = k == "radio" ? FieldKind::Radio : FieldKind::Checkbox;
    const Json* c = json_get(kind, "checked");
    out.checked = c != nullptr && c->is_boolean() && c->get<bool>();
  } else if (k != "text") {
    return Error::msg(no_input);
  }
  return out;
}

}  // namespace qv
