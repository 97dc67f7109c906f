// The first request of a process's HTTP agent, to a local plain-http server:
// the agent as built now (the trust store waits for the first https request)
// against the same request preceded by the eager load the agent used to do
// before any request (compiled-in roots, the system bundle, then every file
// of the system certificate directories). Also times the two trust-store
// loads on their own. Prints the medians and their ratios.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "../tests/cpp/devtools_peer.hpp"
#include "llm_provider/transport_agent.hpp"
#include "llm_provider/trust.hpp"

namespace {
using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// What the agent used to read before its first request: the bundle and, on
// top, every file of every standard directory.
qv::TrustStore eager_store(const qv::TrustSources& sources) {
  qv::TrustSources files_only{sources.files, {}};
  qv::TrustSources dirs_only{{}, sources.dirs};
  qv::TrustStore s = qv::build_trust_store(files_only);
  s.pem += qv::build_trust_store(dirs_only, false).pem;
  return s;
}

bool first_request(const std::string& url, qv::HttpAgentConfig cfg) {
  qv::HttpAgent agent(std::move(cfg));
  auto r = agent.post(url, {{"Content-Type", "application/json"}}, "");
  return r.ok() && r->status == 200;
}
}  // namespace

int main() {
  const int runs = 15;
  qvtest::DevToolsPeer peer;
  peer.set_http([](int fd, const std::string&) { return qvtest::DevToolsPeer::respond(fd, "200 OK", "{}"); });
  const std::string url = "http://127.0.0.1:" + std::to_string(peer.port()) + "/v1/chat/completions";
  const qv::TrustSources sources = qv::trust_sources_from_env();

  std::vector<double> eager_times, lazy_times, eager_load, lazy_load;
  for (int r = 0; r < runs; ++r) {
    // Alternate the order so that neither side always finds the files cached.
    for (int side = 0; side < 2; ++side) {
      bool eager = (r + side) % 2 == 0;
      auto t0 = Clock::now();
      qv::HttpAgentConfig cfg;
      if (eager) cfg.trust = eager_store(sources);
      else cfg.load_trust = [&sources] { return qv::build_trust_store(sources); };
      if (!first_request(url, std::move(cfg))) {
        std::fprintf(stderr, "request failed\n");
        return 1;
      }
      (eager ? eager_times : lazy_times).push_back(ms_since(t0));
    }
    auto t1 = Clock::now();
    auto old_store = eager_store(sources);
    eager_load.push_back(ms_since(t1));
    auto t2 = Clock::now();
    auto new_store = qv::build_trust_store(sources);
    lazy_load.push_back(ms_since(t2));
    if (old_store.pem.empty() || new_store.pem.empty()) return 1;
  }
  double before = median(eager_times), after = median(lazy_times);
  double load_before = median(eager_load), load_after = median(lazy_load);
  std::printf("first plain-http request, trust store loaded first (before): %.2f ms\n", before);
  std::printf("first plain-http request, trust store left for https (now):  %.2f ms\n", after);
  std::printf("ratio now/before:                                            %.3f\n", after / before);
  std::printf("trust store load, bundle and every directory file (before):  %.2f ms\n", load_before);
  std::printf("trust store load, bundle and directories, one pass (now):    %.2f ms\n", load_after);
  std::printf("ratio now/before:                                            %.3f\n", load_after / load_before);
  return 0;
}
