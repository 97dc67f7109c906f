#include "controller/input/editor_lines.hpp"

#include "controller/input/editor_read_js.hpp"
#include "core/fmt.hpp"

namespace qv {
namespace {

// Reads the editor `node` whole (editor_read.js); nullopt when it reads
// otherwise than value_of.js does or the read failed (its text as read
// stays), the error past the bounds.
Result<std::optional<std::string>> read_whole(NodeScope& scope, const PageNode& node) {
  auto answer = call_on(scope, node, kEditorReadJs, {{Json(kEditorReadMs)}, {Json(kMostEditorLines)}}, true);
  // A read that failed tells nothing: the text as read stays.
  if (!answer.ok() || !answer->is_object()) return std::optional<std::string>();
  const Json* whole = json_get(*answer, "whole");
  if (whole == nullptr || !json_truthy(*whole))
    return Error::msg(format("the editor could not be read whole within {} lines and {} ms", kMostEditorLines,
                             kEditorReadMs));
  return std::optional<std::string>(json_str_or(*answer, "value"));
}

}  // namespace

Status read_undrawn_lines(NodeScope& scope, const Json& answer, const PageNode& taker, const PageNode* host,
                          std::string& value, std::optional<std::string>& host_value) {
  const Json* own = json_get(answer, "undrawn");
  if (own != nullptr && json_truthy(*own)) {
    auto all = read_whole(scope, taker);
    if (!all.ok()) return std::move(all).error();
    if (*all) value = std::move(**all);
  }
  const Json* other = json_get(answer, "host_undrawn");
  if (host != nullptr && other != nullptr && json_truthy(*other)) {
    auto all = read_whole(scope, *host);
    if (!all.ok()) return std::move(all).error();
    if (*all) host_value = std::move(**all);
  }
  return ok_status();
}

}  // namespace qv
