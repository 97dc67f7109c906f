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

// The roots an https connection trusts: read once, when the first https
// request needs them.
struct TrustStore {
  std::string pem;  // every root, PEM, duplicates removed
};

// The compiled-in roots (when with_compiled), then the sources' files, then
// every file of each directory, in name order. A file reached again (through
// a link, or a bundle inside a directory) is read once. Unreadable files and
// directories and unparsable blocks are skipped silently.
TrustStore build_trust_store(const TrustSources& sources, bool with_compiled = true);

}  // namespace qv
