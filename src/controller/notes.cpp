// The scratchpad (milestone.md) and the todo list (todo.md): the model's
// notes that outlive the steps. They touch neither the browser nor its lock.
#include <limits>

#include "controller/actions.hpp"
#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {
namespace {

bool write_note(const ActionContext& ctx, WorkFile which, std::string_view data, bool append) {
  // Reduces the write's status to success or failure. `append` decides whether the data is added
  // to the end or replaces the file.
  return write_work_file(ctx, which, data, append).ok();
}

// The file's text when it exists and reads as UTF-8.
bool read_utf8(const ActionContext& ctx, WorkFile which, std::string& out) {
  auto text = read_work_file(ctx, which);
  // Fails on a read error, a missing file or text that is not UTF-8, and leaves `out` untouched in
  // each of these cases.
  if (!text.ok() || !text->has_value() || !is_valid_utf8(**text)) return false;
  out = std::move(**text);
  return true;
}

std::string value_text(const Json& action) {
  // The action's value, trimmed, so a value made only of whitespace counts as empty.
  return std::string(trim_ws(text_if_truthy(get_field_cloned(action, "value"))));
}

Json note_result(const char* status, const char* tool, const char* message) {
  Json r = Json::object();
  r["status"] = status;
  r["tool"] = tool;
  r["message"] = message;
  return r;
}

Json todo_result(bool ok, const char* ok_action, const char* tool, std::string message) {
  Json r = Json::object();
  r["status"] = ok ? "success" : "error";
  // On failure "action" is null rather than missing.
  r["action"] = ok ? Json(ok_action) : Json();
  r["tool"] = tool;
  r["message"] = std::move(message);
  return r;
}

}  // namespace

// The next number is one more than the count of non-blank lines already there. For "1. a\n\n2.
// b\n" two lines count, so the new entry is "3.". A missing or unreadable file starts at 1.
bool append_numbered_line(const ActionContext& ctx, std::string_view text) {
  uint64_t number = 1;
  std::string old;
  if (read_utf8(ctx, WorkFile::Milestone, old)) {
    size_t start = 0;
    for (;;) {
      size_t nl = old.find('\n', start);
      std::string_view line = std::string_view(old).substr(start, nl == std::string::npos ? std::string::npos : nl - start);
      if (!trim_ws(line).empty()) ++number;
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
  }
  return write_note(ctx, WorkFile::Milestone, format("{}. {}\n", number, text), true);
}

Json scratchpad_action(ActionContext& ctx, const Json& action) {
  std::string text = value_text(action);
  // A blank entry is refused before the file is touched.
  if (text.empty()) return note_result("error", "scratchpad", "empty scratchpad entry");
  if (!append_numbered_line(ctx, text)) {
    return note_result("error", "scratchpad", "could not write the scratchpad");
  }
  return note_result("success", "scratchpad", "recorded");
}

// Only lines whose trimmed text starts with a checkbox are numbered, and they are written trimmed.
// The counter moves only for them, so "- [ ] buy", "note", " - [x] call" become "#1. - [ ] buy",
// "note", "#2. - [x] call".
std::string number_todo_lines(std::string_view line, int64_t& counter) {
  std::string_view t = trim_ws(line);
  if (t.size() >= 5 && (starts_with(t, "- [ ]") || starts_with(t, "- [x]"))) {
    std::string out = format("#{}. {}", counter, t);
    counter = sat_add(counter, 1);
    return out;
  }
  return std::string(line);
}

Json todo_list_action(ActionContext& ctx, const Json& action) {
  std::string text = value_text(action);
  std::string out;
  int64_t counter = 1;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    std::string_view piece = std::string_view(text).substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    // A newline goes before every piece but the first, so the value's line breaks come back
    // unchanged.
    if (start != 0) out.push_back('\n');
    out += number_todo_lines(piece, counter);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  bool ok = write_note(ctx, WorkFile::Todo, out, false);
  return todo_result(ok, "todo_created", "todo_list", ok ? "todo list saved" : "could not write the todo list");
}

Json update_todo_action(ActionContext& ctx, const Json& action) {
  std::string text = value_text(action);
  std::string digits;
  // Every digit in the value is kept, so "task #3" gives 3 and "3 of 10" gives 310.
  for (char c : text) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  if (digits.empty()) return note_result("error", "update_todo", format("'{}' has no task number in it", text).c_str());
  // Digits too long to parse become the largest int64.
  int64_t number = parse_int_strict(digits).value_or(std::numeric_limits<int64_t>::max());
  auto failed = [&] { return todo_result(false, "", "update_todo", format("could not mark task #{} complete", number)); };
  auto done = [&] { return todo_result(true, "todo_updated", "update_todo", format("task #{} marked complete", number)); };
  auto existing = read_work_file(ctx, WorkFile::Todo);
  // A successful read that found no file gets its own guidance, apart from the generic failure.
  if (existing.ok() && !existing->has_value()) {
    return note_result("error", "update_todo",
                       format("no todo list exists yet, so there is no task #{} to mark - call `todo_list` first, "
                              "then update it.",
                              number)
                           .c_str());
  }
  if (!existing.ok() || !is_valid_utf8(**existing)) return failed();
  std::string content = std::move(**existing);
  // The trailing dot keeps task 3 from matching "#30." and other longer numbers.
  const std::string prefix = format("#{}.", number);
  size_t start = 0;
  for (;;) {
    size_t nl = content.find('\n', start);
    size_t end = nl == std::string::npos ? content.size() : nl;
    std::string_view line = std::string_view(content).substr(start, end - start);
    if (starts_with(trim_ws(line), prefix)) {
      // A task that is already ticked reports success without writing.
      if (line.find("- [x]") != std::string_view::npos) return done();
      size_t box = line.find("- [ ]");
      // Ticks the first open box on the first line that carries the task number.
      if (box != std::string_view::npos) content.replace(start + box, 5, "- [x]");
      return write_note(ctx, WorkFile::Todo, content, false) ? done() : failed();
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  // No line carries the task: nothing was marked, so say so.
  return failed();
}

}  // namespace qv
