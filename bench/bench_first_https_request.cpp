// The first request of a fresh HTTP agent against the local provider server,
// with the trust store loaded at that request as the process-wide agent does:
//   - plain http, with the system sources configured (the store is not read);
//   - https trusting the system bundle and the test CA as files (the baseline:
//     no directory read);
//   - https trusting the system bundle plus the system certificate directories
//     and a private directory holding the test CA as a plain file beside its
//     subject-hash link (the configuration SSL_CERT_FILE + SSL_CERT_DIR gives).
// Prints the medians, the https ratio against the baseline and the store
// loads on their own.
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#define QV_TEST_DATA QV_SOURCE_DIR "/tests/cpp/data"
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

std::string read_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string hashed_name(const std::string& pem) {
  BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
  BIO_free(in);
  char name[32];
  std::snprintf(name, sizeof name, "%08lx.0", cert ? X509_subject_name_hash(cert) : 0ul);
  X509_free(cert);
  return name;
}

// Time of the first request of a fresh agent that loads `sources` when https needs them.
double first_request(const std::string& url, const qv::TrustSources& sources) {
  auto t0 = Clock::now();
  qv::HttpAgentConfig cfg;
  cfg.load_trust = [&sources] { return qv::build_trust_store(sources); };
  qv::HttpAgent agent(std::move(cfg));
  auto r = agent.post(url, {{"Content-Type", "application/json"}}, "{}");
  double ms = ms_since(t0);
  if (!r.ok() || r->status != 200) {
    std::fprintf(stderr, "request to %s failed: %s\n", url.c_str(), r.ok() ? "status" : r.error().message.c_str());
    std::exit(1);
  }
  return ms;
}
}  // namespace

int main() {
  const int runs = 21;
  qv::test::ProviderServerProcess server;
  if (!server.ok()) {
    std::fprintf(stderr, "provider server did not start\n");
    return 1;
  }
  const qv::TrustSources system = qv::trust_sources(std::nullopt, std::nullopt);
  if (system.files.empty()) {
    std::fprintf(stderr, "no system bundle\n");
    return 1;
  }
  std::string dir = std::filesystem::temp_directory_path().string() + "/qv_bench_ca_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  std::string ca = read_text(server.ca_file());
  std::ofstream(dir + "/private-ca.pem") << ca;
  std::filesystem::create_symlink("private-ca.pem", dir + "/" + hashed_name(ca));

  qv::TrustSources baseline{{system.files[0], server.ca_file()}, {}};
  qv::TrustSources with_dirs{{system.files[0]}, system.dirs};
  with_dirs.dirs.push_back(dir);

  const std::string http = server.http_url() + "/v1/chat/completions";
  const std::string https = server.https_url() + "/v1/chat/completions";
  std::vector<double> plain, base, dirs, load_base, load_dirs;
  for (int r = 0; r < runs; ++r) {
    plain.push_back(first_request(http, with_dirs));
    // Alternate the order so that neither side always finds the files cached.
    for (int side = 0; side < 2; ++side) {
      bool b = (r + side) % 2 == 0;
      (b ? base : dirs).push_back(first_request(https, b ? baseline : with_dirs));
    }
    auto t1 = Clock::now();
    auto s1 = qv::build_trust_store(baseline);
    load_base.push_back(ms_since(t1));
    auto t2 = Clock::now();
    auto s2 = qv::build_trust_store(with_dirs);
    load_dirs.push_back(ms_since(t2));
    if (s1.pem.empty() || s2.pem.empty()) return 1;
  }
  std::filesystem::remove_all(dir);
  std::printf("system bundle %s, directories:", system.files[0].c_str());
  for (const auto& d : with_dirs.dirs) std::printf(" %s", d.c_str());
  std::printf("\n");
  std::printf("first plain-http request:                              %.2f ms\n", median(plain));
  std::printf("first https request, bundle and CA file (baseline):    %.2f ms\n", median(base));
  std::printf("first https request, bundle and directories:           %.2f ms\n", median(dirs));
  std::printf("ratio directories/baseline:                            %.3f\n", median(dirs) / median(base));
  std::printf("trust store load, bundle and CA file:                  %.2f ms\n", median(load_base));
  std::printf("trust store load, bundle and directories:              %.2f ms\n", median(load_dirs));
  return 0;
}
