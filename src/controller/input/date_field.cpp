// Date and time fields, which ignore typed text: the text read in the
// field's own format and set as a user's edit sets it; and date and time
// values drawn as segments, each part typed into its own segment, read
// together, and put back where the group did not take the text.
#include "controller/input/parts.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "controller/browser_ops.hpp"
#include "controller/input/date_field_js.hpp"
#include "controller/input/date_segments_js.hpp"
#include "controller/input/types.hpp"
#include "controller/input/typing.hpp"
#include "controller/press/pointer.hpp"
#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {
namespace {

// How long a segment the page did not move on from at once may take to.
constexpr uint32_t kMoveOnMs = 60;
// The most keys that empty a segment as it is put back.
constexpr int kMostEmptyingKeys = 8;

// The segments of the group of `taker` as date_segments.js reads them: each
// one's text and label, which one holds the focus and which one `taker` is
// (-1: none).
struct SegmentsNow {
  std::vector<std::string> texts;
  std::vector<std::string> labels;
  int64_t focused = -1;
  int64_t own = -1;
};

std::optional<SegmentsNow> segments_now(NodeScope& scope, const PageNode& taker) {
  auto answer = call_on(scope, taker, kDateSegmentsJs, {{Json(-1)}});
  if (!answer.ok() || !answer->is_object()) return std::nullopt;
  const Json* texts = json_get(*answer, "texts");
  const Json* labels = json_get(*answer, "labels");
  const Json* focused = json_get(*answer, "focused");
  if (texts == nullptr || !texts->is_array() || texts->size() < 2) return std::nullopt;
  SegmentsNow out;
  for (const Json& t : *texts) out.texts.push_back(t.is_string() ? t.get<std::string>() : std::string());
  if (labels != nullptr && labels->is_array())
    for (const Json& l : *labels) out.labels.push_back(l.is_string() ? l.get<std::string>() : std::string());
  out.labels.resize(out.texts.size());
  if (focused != nullptr && focused->is_number_integer()) out.focused = focused->get<int64_t>();
  if (const Json* own = json_get(*answer, "own"); own != nullptr && own->is_number_integer())
    out.own = own->get<int64_t>();
  return out;
}

// The segment `i` pressed as a user presses it: whether it holds the focus
// then.
bool press_segment(NodeScope& scope, const std::string& sid, const PageNode& taker, size_t i, std::string_view who,
                   const ScanNames& names) {
  auto node = node_from(scope, taker, kDateSegmentsJs, {{Json(static_cast<int64_t>(i))}});
  if (!node.ok() || !*node) return false;
  // The segment's place is read from the page; no scan's point stands for it.
  const ScanNames unnumbered{names.mapping, names.nodes, 0, names.items};
  auto at = ready_press(scope, sid, **node, PressPoint{}, who, unnumbered);
  if (!at.ok() || !press_readied(scope.session(), sid, *at).ok()) return false;
  auto now = segments_now(scope, taker);
  return now && now->focused == static_cast<int64_t>(i);
}

// A character that parts two parts of a value typed whole (a date's "/",
// "-", ".", a time's ":", white space): neither a letter nor a digit.
bool parts_value(char32_t c) {
  if (c < 0x80) return std::isalnum(static_cast<int>(c)) == 0;
  return c == 0xA0 || (c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x3003);
}

}  // namespace

Status settle_date_field(NodeScope& scope, const PageNode& field, const std::string& text, std::string_view who) {
  auto answer = call_on(scope, field, kDateFieldJs, {{text_input_types_arg()}, {Json(text)}});
  if (!answer.ok() || !answer->is_object()) return ok_status();
  if (json_get(*answer, "refused") != nullptr) return Error::msg(refusal_text(who, *answer));
  const Json* ok = json_get(*answer, "ok");
  if (ok == nullptr || !ok->is_boolean() || ok->get<bool>()) return ok_status();
  return Error::msg(format("the {} field {} did not take the value {} - give it as {}", json_str_or(*answer, "type"),
                           who, quoted_text(text), json_str_or(*answer, "format")));
}

std::optional<std::string> segments_text(NodeScope& scope, const PageNode& taker) {
  auto answer = call_on(scope, taker, kDateSegmentsJs);
  if (!answer.ok() || !answer->is_string()) return std::nullopt;
  return answer->get<std::string>();
}

std::vector<std::string> value_parts(std::string_view text) {
  std::vector<std::string> parts;
  bool in_part = false;
  for (size_t i = 0; i < text.size();) {
    const size_t at = i;
    const char32_t c = utf8_next(text, i);
    if (parts_value(c)) {
      in_part = false;
      continue;
    }
    if (!in_part) parts.emplace_back();
    in_part = true;
    parts.back().append(text.substr(at, i - at));
  }
  return parts;
}

std::optional<SegmentGroup> segment_group(NodeScope& scope, const PageNode& named, const PageNode& taker) {
  auto now = segments_now(scope, named);
  const bool own = now && now->own >= 0;
  if (!own && taker.object_id != named.object_id) now = segments_now(scope, taker);
  if (!now) return std::nullopt;
  const size_t start = own ? static_cast<size_t>(now->own) : 0;
  return SegmentGroup{own ? named : taker, std::move(now->texts), std::move(now->labels), start};
}

Status type_into_segments(NodeScope& scope, const std::string& sid, const SegmentGroup& group, std::string_view text,
                          std::string_view who, const ScanNames& names, bool* left) {
  const std::vector<std::string> parts = value_parts(text);
  const size_t count = group.before.size();
  auto now = segments_now(scope, group.taker);
  int64_t focused = now ? now->focused : -1;
  // From the segment named, where the parts fit from there on.
  size_t next = group.start < count && parts.size() <= count - group.start ? group.start : 0;
  for (size_t k = 0; k < parts.size() && next < count; ++k) {
    if (focused != static_cast<int64_t>(next) && !press_segment(scope, sid, group.taker, next, who, names))
      break;
    auto segment = node_from(scope, group.taker, kDateSegmentsJs, {{Json(static_cast<int64_t>(next))}});
    if (!segment.ok() || !*segment) break;
    // A part goes in key by key while the focus stays in the group: a last
    // segment that moves the focus on past the group once full leaves the
    // rest of the part to no field after it, and the read-back refuses.
    const std::string& part = parts[k];
    const bool keyed = std::all_of(part.begin(), part.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    bool outside = false;
    for (size_t sent = 0; sent < part.size() && !outside;) {
      const size_t size = keyed ? 1 : part.size() - sent;
      if (sent > 0) {
        now = segments_now(scope, group.taker);
        outside = !now || now->focused < 0;
        if (outside) break;
      }
      bool gone = false;
      const bool last = k + 1 == parts.size() && sent + size == part.size();
      auto typed = type_watching_documents(scope, sid, **segment, std::string_view(part).substr(sent, size), KnownField{},
                                           who, &gone);
      if (gone && (!typed.ok() || !last)) return Error::msg(new_document_text(who, text));
      if (!typed.ok()) return std::move(typed).error();
      if (gone) *left = true;
      sent += size;
    }
    if (outside || k + 1 == parts.size()) break;
    now = segments_now(scope, group.taker);
    if (now && now->focused == static_cast<int64_t>(next)) {
      pump_events(scope.session(), kMoveOnMs);
      now = segments_now(scope, group.taker);
    }
    focused = now ? now->focused : -1;
    // The page moved the focus on to a later segment: the next part goes
    // there; else into the segment after this one.
    next = focused > static_cast<int64_t>(next) ? static_cast<size_t>(focused) : next + 1;
  }
  return ok_status();
}

bool segments_put_back(NodeScope& scope, const std::string& sid, const SegmentGroup& group, std::string_view who,
                       const ScanNames& names) {
  std::optional<SegmentsNow> now;
  // Whether the segment `i` shows its old text; `now` holds the read.
  const auto holds = [&](size_t i) {
    now = segments_now(scope, group.taker);
    return now && i < now->texts.size() && now->texts[i] == group.before[i];
  };
  const auto press = [&](size_t i) { return press_segment(scope, sid, group.taker, i, who, names); };
  for (size_t i = 0; i < group.before.size(); ++i) {
    const std::string& old = group.before[i];
    if (holds(i) || !press(i)) continue;
    if (type_keys(scope.session(), sid, old).ok() && holds(i)) continue;
    // A segment that was shown empty (its placeholder) is emptied key by
    // key, while it keeps the focus and each key changes it.
    if (!press(i)) continue;
    bool same = holds(i);
    for (int key = 0; key < kMostEmptyingKeys && !same; ++key) {
      if (!now || i >= now->texts.size() || now->focused != static_cast<int64_t>(i)) break;
      const std::string was = now->texts[i];
      if (!key_event(scope.session(), sid, "Backspace", 8, "").ok()) break;
      same = holds(i);
      if (!now || i >= now->texts.size() || now->texts[i] == was) break;
    }
    if (same) continue;
    if (!old.empty() && press(i)) (void)type_keys(scope.session(), sid, old);
  }
  now = segments_now(scope, group.taker);
  return now && now->texts == group.before;
}

std::string segments_note(NodeScope& scope, const SegmentGroup& group, const ScanNames& names) {
  auto now = segments_now(scope, group.taker);
  if (!now) return std::string();
  std::string out = "the segments hold ";
  for (size_t i = 0; i < now->texts.size(); ++i) {
    std::string name;
    if (auto node = node_from(scope, group.taker, kDateSegmentsJs, {{Json(static_cast<int64_t>(i))}});
        node.ok() && *node)
      name = scanned_who(scope, **node, names);
    if (name.empty())
      name = now->labels[i].empty() ? format("segment {}", i + 1) : format("the segment {}", quoted_text(now->labels[i]));
    out += format("{}{} {}", i > 0 ? ", " : "", name, quoted_text(now->texts[i]));
  }
  return out;
}

}  // namespace qv
