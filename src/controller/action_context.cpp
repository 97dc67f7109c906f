#include "controller/action_context.hpp"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "agent/conversation_log.hpp"
#include "core/paths.hpp"

namespace qv {
namespace {

// A session name joins the base as one component: nothing it holds may
// lead the work files outside base/scratchpad.
bool plain_component(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\0') return false;
  }
  return true;
}

Status make_dirs(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path), ec);
  if (ec) return os_error(ec.value());
  return ok_status();
}

}  // namespace

void ActionContext::sleep_released(double seconds) {
  if (!(seconds > 0)) return;
  released([&] {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(std::min(seconds, 1e6)));
    std::this_thread::sleep_until(end);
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
  std::string work = path_join(base, "scratchpad");
  if (session) {
    if (!plain_component(*session)) return os_error(EINVAL);
    work = path_join(work, *session);
  }
  auto ctx = std::make_unique<ActionContext>();
  ctx->todo_dir = path_join(work, "todo");
  QV_TRY(make_dirs(ctx->todo_dir));
  ctx->todo_file = path_join(ctx->todo_dir, "todo.md");
  ctx->milestone_dir = path_join(work, "milestone");
  QV_TRY(make_dirs(ctx->milestone_dir));
  ctx->milestone_file = path_join(ctx->milestone_dir, "milestone.md");
  ctx->scanner = std::move(scanner);
  ctx->stop_event = std::move(stop_event);
  ctx->single_tab = single_tab;
  ctx->gate = std::move(gate);
  return ctx;
}

void set_element_mapping(ActionContext& ctx, Json mapping) {
  Json old;
  {
    std::lock_guard<std::mutex> g(ctx.mapping_lock);
    old.swap(ctx.element_mapping);
    ctx.element_mapping = std::move(mapping);
  }
}

}  // namespace qv
