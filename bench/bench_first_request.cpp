// The first request of a process's HTTP agent.
// Plain http, to a local server: the agent as built now (the trust store
// waits for the first https request) against the same request preceded by the
// eager load the agent used to do before any request (compiled-in roots, the
// system bundle, then every file of the system certificate directories); also
// times the two trust-store loads on their own.
// Https, to the local provider server, with the trust store loaded at that
// request: trusting the system bundle and the test CA as files (the baseline,
// no directory read) against trusting the system bundle, the system
// certificate directories and a private directory holding the test CA as a
// plain file beside its subject-hash link (what SSL_CERT_FILE + SSL_CERT_DIR
// give). Prints the medians and their ratios.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#define QV_TEST_DATA QV_SOURCE_DIR "/tests/cpp/data"
#include "../tests/cpp/devtools_peer.hpp"
#include "../tests/cpp/test_provider_server.hpp"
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
  if (!r.ok()) std::fprintf(stderr, "%s: %s\n", url.c_str(), r.error().message.c_str());
  return r.ok() && r->status == 200;
}

int https_part() {
  const int runs = 21;
  qv::test::ProviderServerProcess server;
  const qv::TrustSources system = qv::trust_sources(std::nullopt, std::nullopt);
  if (!server.ok() || system.files.empty()) {
    std::fprintf(stderr, "no provider server or no system bundle\n");
    return 1;
  }
  std::string dir = std::filesystem::temp_directory_path().string() + "/qv_bench_ca_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  std::string ca = qv::test::read_text(server.ca_file());
  std::ofstream(dir + "/private-ca.pem") << ca;
  std::filesystem::create_symlink("private-ca.pem", dir + "/" + qv::test::hashed_name(ca));
  const qv::TrustSources baseline{{system.files[0], server.ca_file()}, {}};
  qv::TrustSources with_dirs{{system.files[0]}, system.dirs};
  with_dirs.dirs.push_back(dir);

  const std::string url = server.https_url() + "/v1/chat/completions";
  std::vector<double> base, dirs, load_base, load_dirs;
  bool ok = true;
  for (int r = 0; r < runs && ok; ++r) {
    for (int side = 0; side < 2 && ok; ++side) {
      bool b = (r + side) % 2 == 0;
      const qv::TrustSources& sources = b ? baseline : with_dirs;
      auto t0 = Clock::now();
      qv::HttpAgentConfig cfg;
      cfg.load_trust = [&sources] { return qv::build_trust_store(sources); };
      ok = first_request(url, std::move(cfg));
      (b ? base : dirs).push_back(ms_since(t0));
    }
    auto t1 = Clock::now();
    ok = ok && !qv::build_trust_store(baseline).pem.empty();
    load_base.push_back(ms_since(t1));
    auto t2 = Clock::now();
    ok = ok && !qv::build_trust_store(with_dirs).pem.empty();
    load_dirs.push_back(ms_since(t2));
  }
  std::filesystem::remove_all(dir);
  if (!ok) return 1;
  std::printf("https: system bundle %s, directories:", system.files[0].c_str());
  for (const auto& d : with_dirs.dirs) std::printf(" %s", d.c_str());
  std::printf("\n");
  std::printf("first https request, bundle and CA file (baseline):          %.2f ms\n", median(base));
  std::printf("first https request, bundle and directories:                 %.2f ms\n", median(dirs));
  std::printf("ratio directories/baseline:                                  %.3f\n", median(dirs) / median(base));
  std::printf("trust store load, bundle and CA file:                        %.2f ms\n", median(load_base));
  std::printf("trust store load, bundle and directories:                    %.2f ms\n", median(load_dirs));
  return 0;
}
}  // namespace

int main() {
  if (https_part() != 0) return 1;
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
      if (!first_request(url, std::move(cfg))) return 1;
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
