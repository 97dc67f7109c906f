#include "controller/action_context.hpp"

#include <cerrno>
#include <chrono>

#include "core/files.hpp"
#include "core/interrupt.hpp"
#include "core/paths.hpp"

namespace qv {
namespace {

// A session name joins the base as one component: nothing it holds may
// lead the work files outside base/scratchpad.
bool plain_component(const std::string& name) {
  // An empty name, "." or ".." would climb out of or collapse the directory, and a slash or NUL
  // would make more than one component.
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\0') return false;
  }
  return true;
}

// base/below made of real directories: a symbolic link in place of one is
// removed and a directory made there, so nothing outside base is touched.
Status make_dirs(const std::string& base, const std::string& below) {
  // Only the errno of a failed open is kept, and it is turned into an OS error.
  auto d = open_dir_below(base, below, DirMode::Create);
  if (!d.ok()) return os_error(d.error().err);
  return ok_status();
}

const char* dir_name(WorkFile which) { return which == WorkFile::Todo ? "todo" : "milestone"; }
const char* file_name(WorkFile which) { return which == WorkFile::Todo ? "todo.md" : "milestone.md"; }

}  // namespace

void ActionContext::sleep_released(double seconds) {
  // The negated test also turns NaN away. The duration is capped at 1e6 seconds before conversion
  // so the clock's tick count stays in range.
  if (!(seconds > 0)) return;
  released([&] {
    using Clock = std::chrono::steady_clock;
    (void)sleep_interruptible(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::min(seconds, 1e6))));
  });
}

Json ActionContext::mapping_copy() {
  std::lock_guard<std::mutex> g(mapping_lock);
  return element_mapping;
}

Result<std::unique_ptr<ActionContext>> new_action_context(const std::string& base,
                                                          const std::optional<std::string>& session,
                                                          bool single_tab, ScannerHandle scanner,
                                                          std::shared_ptr<StopEvent> stop_event,
                                                          InterpreterGate gate) {
  std::string below = "scratchpad";
  if (session) {
    // A session name that is not one plain component is refused with EINVAL before anything is
    // created.
    if (!plain_component(*session)) return os_error(EINVAL);
    below = path_join(below, *session);
  }
  const std::string work = path_join(base, below);
  auto ctx = std::make_unique<ActionContext>();
  ctx->base = base;
  ctx->work_below = below;
  ctx->todo_dir = path_join(work, "todo");
  // Each directory is created before its file path is stored. A failure returns the error, and the
  // partly built context is dropped.
  QV_TRY(make_dirs(base, path_join(below, "todo")));
  ctx->todo_file = path_join(ctx->todo_dir, "todo.md");
  ctx->milestone_dir = path_join(work, "milestone");
  QV_TRY(make_dirs(base, path_join(below, "milestone")));
  ctx->milestone_file = path_join(ctx->milestone_dir, "milestone.md");
  ctx->scanner = std::move(scanner);
  ctx->stop_event = std::move(stop_event);
  ctx->single_tab = single_tab;
  ctx->gate = std::move(gate);
  return ctx;
}

Result<std::optional<std::string>> read_work_file(const ActionContext& ctx, WorkFile which) {
  auto d = open_dir_below(ctx.base, path_join(ctx.work_below, dir_name(which)), DirMode::Existing);
  if (!d.ok()) {
    // A missing directory, or a symbolic link in its place, reads as no file rather than as an
    // error.
    if (d.error().err == ENOENT || d.error().err == ELOOP) return std::optional<std::string>();
    return os_error(d.error().err);
  }
  return read_file_at(d->get(), file_name(which));
}

Status write_work_file(const ActionContext& ctx, WorkFile which, std::string_view data, bool append) {
  // Unlike reading, writing treats a missing directory as an error.
  auto d = open_dir_below(ctx.base, path_join(ctx.work_below, dir_name(which)), DirMode::Existing);
  if (!d.ok()) return os_error(d.error().err);
  return write_file_at(d->get(), file_name(which), data, append);
}

void set_element_mapping(ActionContext& ctx, Json mapping) {
  // The old mapping is swapped into a local under the lock. It is destroyed only after the lock is
  // released, when old leaves scope, so freeing a large tree stays outside the critical section.
  Json old;
  {
    std::lock_guard<std::mutex> g(ctx.mapping_lock);
    old.swap(ctx.element_mapping);
    ctx.element_mapping = std::move(mapping);
  }
}

}  // namespace qv
