/*
 * Reads configuration from a .env file and the process environment. load_dotenv walks up to the
 * nearest .env and fills in variables that are not yet set. resolve_api_key and the Vertex helpers
 * read only the environment, so a .env value reaches them only if loading ran first. File text or
 * environment values that are not valid UTF-8 count as absent.
 */
#include "llm_provider/api_keys.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {
namespace {

// Fails when the file cannot be opened, on a read error, or when the bytes are not valid UTF-8. An
// empty file gives "".
std::optional<std::string> read_utf8_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string text = std::move(ss).str();
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

std::optional<std::string> env_utf8(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

// Example: export KEY = "a b" sets KEY to a b. Quotes are stripped only when both ends carry the
// same quote character, and no escapes are processed.
void apply_dotenv_line(std::string_view raw) {
  std::string_view line = trim_ws(raw);
  if (line.empty() || line[0] == '#') return;
  if (line.size() >= 7 && line.substr(0, 7) == "export ") line.remove_prefix(7);
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return;
  std::string_view name = trim_ws(line.substr(0, eq));
  std::string_view value = trim_ws(line.substr(eq + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  if (name.empty()) return;
  // The environment cannot hold a NUL; such a line is skipped.
  if (name.find('\0') != std::string_view::npos || value.find('\0') != std::string_view::npos) return;
  std::string n(name);
  // Variables already present win, even empty ones. For a name repeated in the file, the first
  // line wins, because after it the variable is set.
  if (std::getenv(n.c_str()) != nullptr) return;
  ::setenv(n.c_str(), std::string(value).c_str(), 0);
}

}  // namespace

// The walk is lexical via parent_path. A relative start stops at its first component, not the
// filesystem root. Only the nearest .env is read; an unreadable one ends the search.
void load_dotenv(const std::string& start_dir) {
  namespace fs = std::filesystem;
  fs::path dir(start_dir);
  for (;;) {
    fs::path candidate = dir / ".env";
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) {
      auto text = read_utf8_file(candidate.string());
      if (!text) return;
      for_each_line(*text, apply_dotenv_line);
      return;
    }
    fs::path parent = dir.parent_path();
    if (parent.empty() || parent == dir) return;
    dir = std::move(parent);
  }
}

void load_dotenv_once(const std::string& start_dir) {
  static std::once_flag once;
  std::call_once(once, [&] { load_dotenv(start_dir); });
}

Result<std::string> resolve_api_key(const std::optional<std::string>& explicit_key, const char* variable,
                                    std::string_view provider_name) {
  // An empty explicit key falls through to the environment.
  if (explicit_key && !explicit_key->empty()) return *explicit_key;
  if (auto v = env_utf8(variable); v && !v->empty()) return *v;
  return Error::of(ErrKind::Value, format("{} API key not provided and not found in .env file", provider_name));
}

void apply_vertex_key_file(std::string_view text, std::optional<std::string>& project,
                           std::optional<std::string>& location) {
  constexpr std::string_view kProject = "VERTEX_PROJECT_ID=";
  constexpr std::string_view kLocation = "VERTEX_LOCATION=";
  for_each_line(text, [&](std::string_view raw) {
    std::string_view line = trim_ws(raw);
    // Matches the prefix on the trimmed line and keeps the rest verbatim, so a later line for the
    // same key overrides an earlier one.
    if (starts_with(line, kProject))
      project = std::string(line.substr(kProject.size()));
    else if (starts_with(line, kLocation))
      location = std::string(line.substr(kLocation.size()));
  });
}

void read_vertex_key_file(const std::string& path, std::optional<std::string>& project,
                          std::optional<std::string>& location) {
  auto text = read_utf8_file(path);
  if (text) apply_vertex_key_file(*text, project, location);
}

std::optional<std::string> vertex_project_id_or_env(std::optional<std::string> given) {
  if (given) return given;
  return env_utf8("VERTEX_PROJECT_ID");
}

std::optional<std::string> vertex_location_or_env(std::optional<std::string> given) {
  if (given) return given;
  return env_utf8("VERTEX_LOCATION");
}

}  // namespace qv
