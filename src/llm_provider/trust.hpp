// The trust store of the HTTPS agent: the compiled-in public roots plus the
// system certificates (SSL_CERT_FILE / SSL_CERT_DIR when either is set, else
// the first system bundle found and the system certificate directories).
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qv {

extern const char* const kCompiledRootsPem[];
extern const size_t kCompiledRootsCount;

struct TrustSources {
  std::vector<std::string> files;  // PEM bundles, read in order
  std::vector<std::string> dirs;   // every regular file in each is read as PEM
};

// Where system certificates come from, given the two variables' values
// (nullopt = unset). Only existing standard paths are listed when neither is set.
TrustSources trust_sources(const std::optional<std::string>& ssl_cert_file,
                           const std::optional<std::string>& ssl_cert_dir);
// The same, read from the environment.
TrustSources trust_sources_from_env();

// One PEM text holding every certificate that parses as X.509, duplicates
// removed: the compiled-in roots (when with_compiled) then the sources.
// Unreadable files and unparsable blocks are skipped silently.
std::string build_trust_pem(const TrustSources& sources, bool with_compiled = true);

}  // namespace qv
