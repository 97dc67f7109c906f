/*
 * Resolves the web directory once per process, from an environment variable or else from an
 * imported host module's file, and caches it under a mutex. Only a successful result is stored, so
 * a failure is retried on the next call.
 */
#include "python/web_dir.hpp"

#include <cstdlib>
#include <mutex>
#include <optional>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "python/binding.hpp"

namespace qv::py {
namespace {
std::mutex g_mu;
std::optional<std::string>* g_cell = new std::optional<std::string>();  // never freed

Result<std::string> resolve() {
  if (const char* env = std::getenv("KESTOVA_WEB_DIR"); env && is_valid_utf8(env)) return std::string(env);
  Ref mod = Ref::steal(PyImport_ImportModule("Kestova.web.quorvel"));
  if (!mod) {
    // The first import's error is dropped so a second failure reports only its own.
    PyErr_Clear();
    mod = Ref::steal(PyImport_ImportModule("quorvel"));
    if (!mod) return Error::python();
  }
  Ref file = Ref::steal(PyObject_GetAttrString(mod.get(), "__file__"));
  if (!file) return Error::python();
  auto path = to_str(file.get(), "__file__");
  if (!path.ok()) return std::move(path).error();
  bool had_parent = false;
  std::string parent = path_parent(*path, &had_parent);
  // A bare file name with no parent yields ".".
  return had_parent ? parent : std::string(".");
}
}  // namespace

Result<std::string> web_dir() {
  {
    std::lock_guard<std::mutex> g(g_mu);
    if (g_cell->has_value()) return **g_cell;
  }
  // Resolution runs outside the lock because it may import.
  auto r = resolve();
  if (!r.ok()) return r;
  std::lock_guard<std::mutex> g(g_mu);
  // A thread that stored first wins, and every caller returns that same value.
  if (!g_cell->has_value()) *g_cell = *r;
  return **g_cell;
}

Result<std::string> browser_asset_dir() {
  auto w = web_dir();
  if (!w.ok()) return w;
  return path_join(*w, "browser");
}

}  // namespace qv::py
