// Configuration read while a manager is built: the .env file (loaded once
// per process), provider API keys, and the Vertex AI project and location.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qv {

// Walks up from start_dir (lexically) to the first ".env" regular file and
// sets every variable it names that the environment does not hold yet.
// Never fails; an unreadable or non-UTF-8 file loads nothing.
void load_dotenv(const std::string& start_dir);
// load_dotenv behind a process-wide run-once gate (later calls do nothing).
void load_dotenv_once(const std::string& start_dir);

// The explicit key when non-empty, else the variable when set, UTF-8 and
// non-empty; else ValueError "{provider} API key not provided and not found
// in .env file".
Result<std::string> resolve_api_key(const std::optional<std::string>& explicit_key, const char* variable,
                                    std::string_view provider_name);

// Applies the "VERTEX_PROJECT_ID=" / "VERTEX_LOCATION=" lines of a host key
// file's text (later lines win).
void apply_vertex_key_file(std::string_view text, std::optional<std::string>& project,
                           std::optional<std::string>& location);
// Reads the key file at `path` and applies it; an unreadable or non-UTF-8 file changes nothing.
void read_vertex_key_file(const std::string& path, std::optional<std::string>& project,
                          std::optional<std::string>& location);

// The given value when present, else VERTEX_PROJECT_ID / VERTEX_LOCATION when
// set and UTF-8 (even empty), else none.
std::optional<std::string> vertex_project_id_or_env(std::optional<std::string> given);
std::optional<std::string> vertex_location_or_env(std::optional<std::string> given);

// Splits text into lines at "\n" (a "\r" before it belongs to the ending).
// The last line needs no ending.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (nl == std::string_view::npos) {
      if (!line.empty()) f(line);
      break;
    }
    f(line);
    start = nl + 1;
  }
}

}  // namespace qv
