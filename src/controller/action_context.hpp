// The controller's long-lived state for one agent: its work files, the shared
// browser state, the host's stop event, the element mapping of the latest
// scan and the single-tab flag; plus the two ways the controller reaches the
// host interpreter (releasing its lock, asking the stop event).
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "browser/scanner_state.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace qv {

// The host's stop event. is_set() gives the truth of its answer, or an
// ErrKind::Python error (exception left set) when asking raised.
class StopEvent {
 public:
  virtual ~StopEvent() = default;
  virtual Result<bool> is_set() = 0;
  // Drops the exception a failed is_set() left set (one that must not be
  // lost, such as KeyboardInterrupt, is kept to be raised when the module
  // returns to the interpreter).
  virtual void discard_failure() {}
};

// Runs a piece of work with the interpreter lock released. The default runs
// it directly (no interpreter, e.g. the C++ tests).
using InterpreterGate = std::function<void(const std::function<void()>&)>;

struct ActionContext {
  // The work directory is base/work_below; the paths below are for reading
  // by name only: the files are reached from `base` through real
  // directories, never through a symbolic link (read_work_file and
  // write_work_file).
  std::string base;
  std::string work_below;
  std::string todo_dir;
  std::string todo_file;
  std::string milestone_dir;
  std::string milestone_file;
  ScannerHandle scanner;
  std::shared_ptr<StopEvent> stop_event;  // may be null
  std::mutex mapping_lock;
  Json element_mapping = Json::object();
  bool single_tab = false;
  InterpreterGate gate;
  // The action just run waited for the page to settle itself (to read its
  // work back afterwards): the wait that follows it is skipped once.
  bool settled = false;

  // f(ScannerState&) under the state's lock with the interpreter lock
  // released; a poisoned state gives the poisoned text without running f.
  template <class F>
  auto locked(F&& f) -> decltype(with_state(std::declval<const ScannerHandle&>(), f)) {
    using R = decltype(with_state(std::declval<const ScannerHandle&>(), f));
    std::optional<R> out;
    released([&] { out.emplace(with_state(scanner, f)); });
    return std::move(*out);
  }
  // f() with the interpreter lock released.
  void released(const std::function<void()>& f) {
    if (gate) {
      gate(f);
    } else {
      f();
    }
  }
  // Sleeps on the monotonic clock with the interpreter lock released.
  void sleep_released(double seconds);
  // A copy of the element mapping, taken under mapping_lock.
  Json mapping_copy();
};

// base/scratchpad[/session] with its todo and milestone directories created
// (parents included, mode 0o777 before the umask). The session name must be
// one plain path component. Errors are ErrKind::OS texts
// "{strerror} (os error N)".
Result<std::unique_ptr<ActionContext>> new_action_context(const std::string& base,
                                                          const std::optional<std::string>& session,
                                                          bool single_tab, ScannerHandle scanner,
                                                          std::shared_ptr<StopEvent> stop_event,
                                                          InterpreterGate gate = {});

void set_element_mapping(ActionContext& ctx, Json mapping);

enum class WorkFile { Todo, Milestone };
// A work file's text as bytes; none when it does not exist (or a symbolic
// link stands in its place or in place of one of its directories). Errors
// are ErrKind::OS texts.
Result<std::optional<std::string>> read_work_file(const ActionContext& ctx, WorkFile which);
// Replaces or appends to a work file; its directories must exist as real
// directories (a link in place of one is refused), a link in place of the
// file is replaced by a plain file.
Status write_work_file(const ActionContext& ctx, WorkFile which, std::string_view data, bool append);

}  // namespace qv
