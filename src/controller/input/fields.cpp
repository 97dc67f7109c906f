#include "controller/input/fields.hpp"

#include "browser/session_domains.hpp"
#include "controller/browser_ops.hpp"
#include "controller/input/code_root_js.hpp"
#include "controller/input/describe_field_js.hpp"
#include "controller/input/field_of_js.hpp"
#include "controller/input/parts.hpp"
#include "controller/input/types.hpp"
#include "core/fmt.hpp"
#include "core/text.hpp"
#include "tree/code_editor.hpp"

namespace qv {
namespace {

// How much of a text an answer quotes.
constexpr size_t kQuotedChars = 200;
constexpr double kCallSeconds = 5.0;

// How the browser edits an editable root, read through an isolated world
// (no page script stands between): its "contenteditable" and its
// -webkit-user-modify ("read-write-plaintext-only" for plain text).
constexpr std::string_view kRootEditingJs = R"JS(function () {
  'use strict';
  const view = this.ownerDocument.defaultView || window;
  return {attr: this.getAttribute('contenteditable'), modify: String(view.getComputedStyle(this).webkitUserModify || '')};
})JS";

// How the browser reports editing the node `backend` of `session` in its
// accessibility tree ("plaintext", "richtext"); "" when it reports none
// (a node it leaves out, under aria-hidden). Asked with the scan's domains
// on: asked without, the browser keeps the page's tree alive after it.
std::string ax_editable(NodeScope& scope, const std::string& session, int64_t backend) {
  Json p = Json::object();
  p["backendNodeId"] = backend;
  p["fetchRelatives"] = false;
  auto reply =
      read_with_scan_domains(scope.session(), session, "Accessibility.getPartialAXTree", p, kCallSeconds).to_result();
  if (!reply.ok()) return {};
  const Json* nodes = json_get(*reply, "nodes");
  if (nodes == nullptr || !nodes->is_array()) return {};
  for (const Json& n : *nodes) {
    const Json* id = json_get(n, "backendDOMNodeId");
    if (id == nullptr || !id->is_number_integer() || id->get<int64_t>() != backend) continue;
    const Json* props = json_get(n, "properties");
    if (props == nullptr || !props->is_array()) return {};
    for (const Json& prop : *props)
      if (json_str_or(prop, "name") == "editable")
        if (const Json* v = json_get(prop, "value"); v != nullptr) return json_str_or(*v, "value");
  }
  return {};
}

// Whether the node `backend` of `session` listens for "beforeinput" of its
// own, as the browser lists the listeners of its object in the page's world
// (where the page's scripts add them); false when the browser cannot tell.
bool hears_input_first(NodeScope& scope, const std::string& session, int64_t backend) {
  constexpr const char* kGroup = "qv-root-listeners";
  Json p = Json::object();
  p["backendNodeId"] = backend;
  p["objectGroup"] = kGroup;
  auto node = session_call_text(scope.session(), session, "DOM.resolveNode", p, kCallSeconds);
  const Json* object = node.ok() ? json_get(*node, "object") : nullptr;
  const std::string id = object != nullptr ? json_str_or(*object, "objectId") : std::string();
  bool hears = false;
  if (!id.empty()) {
    Json ask = Json::object();
    ask["objectId"] = id;
    ask["depth"] = 0;
    auto reply = session_call_text(scope.session(), session, "DOMDebugger.getEventListeners", ask, kCallSeconds);
    const Json* listeners = reply.ok() ? json_get(*reply, "listeners") : nullptr;
    if (listeners != nullptr && listeners->is_array())
      for (const Json& l : *listeners) hears = hears || json_str_or(l, "type") == "beforeinput";
  }
  Json release = Json::object();
  release["objectGroup"] = kGroup;
  (void)session_call_text(scope.session(), session, "Runtime.releaseObjectGroup", release, kCallSeconds);
  return hears;
}

// The root of the code editor `named` is the root of or lies in, as the
// browser edits it now (the page may have turned it to rich text since
// the scan, or made it after): what its accessibility tree reports, else,
// where it reports none, how the browser edits the root, and whether the
// page hears its input first; nullopt when it lies in no code editor.
// An element the scan numbered as a part of an area whose editing the
// accessibility tree told (`part`) stays a part where that tree tells the
// root's editing still: the page that starts to hear the input later
// makes no line of it stand for the whole.
std::optional<PageNode> code_editor_root_now(NodeScope& scope, const PageNode& named, bool part) {
  auto root = node_from(scope, named, kCodeRootJs);
  if (!root.ok() || !*root) return std::nullopt;
  auto facts = call_on(scope, **root, kRootEditingJs);
  auto backend = backend_id_of(scope, **root);
  if (!facts.ok() || !facts->is_object() || !backend) return std::nullopt;
  const Json* attr = json_get(*facts, "attr");
  if (attr == nullptr || !attr->is_string()) return std::nullopt;
  std::string editable = ax_editable(scope, (*root)->session, *backend);
  if (part && !editable.empty()) {
    auto own = backend_id_of(scope, named);
    if (!own || *own != *backend) return std::nullopt;
  }
  if (editable.empty()) {
    const std::string modify = json_str_or(*facts, "modify");
    editable = modify == "read-write-plaintext-only" ? "plaintext" : modify == "read-write" ? "richtext" : "";
  }
  if (!code_editor_root({std::string_view(attr->get_ref<const std::string&>()), editable,
                         editable == "plaintext" && hears_input_first(scope, (*root)->session, *backend)}))
    return std::nullopt;
  return std::move(**root);
}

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
      // The element the scan named, drawn anew at its place: the element
      // pressed, a part of its area as the scan's node would have been.
      if (names != nullptr && field) pressed = hit;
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
  // A code editor takes the text whole: one the browser edits so now
  // (the scan's naming does not stick to an area the page turned to rich
  // text, and one the accessibility tree left out is told by its editing).
  // Its root is a part of the field where it lies inside a larger area (a
  // code block edited as plain text in a document edited as rich text).
  std::optional<PageNode> code_root;
  if (pressed && k == "text") {
    code_root = code_editor_root_now(scope, *pressed, names != nullptr && !code_editor);
    code_editor = code_root.has_value();
    if (code_root && code_root->session == field->session) {
      auto apart = call_on(scope, *code_root, "function (f) { return this !== f && f.contains(this); }",
                           {{Json(), &*field}});
      if (!apart.ok() || !apart->is_boolean() || !apart->get<bool>()) code_root.reset();
    } else {
      code_root.reset();
    }
  }
  const std::string refused = json_str_or(kind, "refused");
  if (!refused.empty()) return Error::msg(refusal_text(who, kind));
  InputField out{std::move(*field), FieldKind::Text, false, std::nullopt};
  out.pressed = pressed ? std::move(pressed) : std::optional<PageNode>(out.node);
  out.code_editor = code_editor;
  out.code_root = std::move(code_root);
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
