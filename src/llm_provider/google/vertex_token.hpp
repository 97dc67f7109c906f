// The Vertex AI access token: printed by `gcloud auth print-access-token`,
// cached for the whole process and fetched again once 2,700 s old.
#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace qv {

struct VertexTokenCache {
  std::optional<std::string> token;
  std::chrono::steady_clock::time_point fetched_at;
};

inline constexpr int64_t kVertexTokenMaxAgeSeconds = 2699;
inline constexpr std::chrono::seconds kGcloudTimeout{120};

// Reuses the cached token while its age in whole seconds is at most 2699,
// otherwise calls fetch and caches its success (a failure leaves the cache).
Result<std::string> vertex_token_from(VertexTokenCache& cache, std::chrono::steady_clock::time_point now,
                                      const std::function<Result<std::string>()>& fetch);

// Runs gcloud (found on PATH) with standard input from the null device; kills
// it after `timeout`. Error texts as the Google client reports them.
Result<std::string> fetch_gcloud_token(std::chrono::milliseconds timeout);

// The process-wide cache under its mutex, filled by gcloud.
Result<std::string> vertex_access_token();
// Empties the process-wide cache (tests only).
void reset_vertex_token_cache();

}  // namespace qv
