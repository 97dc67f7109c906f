/*
 * Builds a deduplicated PEM trust store from compiled-in roots and system certificate files.
 * trust_sources chooses what to read: the environment's file and directories when either variable
 * is set, otherwise the first standard bundle that exists and every standard directory that
 * exists. build_trust_store reads them through FileReader, which reads each underlying file once,
 * and passes the text to Collector. Collector cuts out each certificate block, skips repeated
 * text, parses it with OpenSSL and keeps one re-encoded PEM per distinct DER certificate, in the
 * order first met.
 */
#include "llm_provider/trust.hpp"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace qv {

namespace {

// Only the first of these that exists is read.
const char* const kBundleFiles[] = {
    "/etc/ssl/certs/ca-certificates.crt",     "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
    "/etc/pki/tls/certs/ca-bundle.crt",       "/etc/ssl/ca-bundle.pem",
    "/etc/pki/tls/cacert.pem",                "/etc/ssl/cert.pem",
    "/opt/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/certs/cacert.pem",
};
// Every one of these that exists is read.
const char* const kCertDirs[] = {"/etc/ssl/certs", "/etc/pki/tls/certs", "/etc/security/certificates"};

// 64 << 20 is 67108864 bytes.
constexpr size_t kMaxCertFile = 64u << 20;  // a bundle larger than this is not a bundle

// A variable set to an empty string still counts as set, so the standard paths are then not
// searched.
std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

// Reads each regular file once, however many names or links lead to it.
class FileReader {
 public:
  bool read(const std::string& path, std::string& out) {
    struct stat st {};
    // The file is marked as seen before it is opened, so a failed open still keeps the same file
    // from being tried again under another name.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > kMaxCertFile ||
        !seen_.insert({st.st_dev, st.st_ino}).second)
      return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    out.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < out.size()) {
      ssize_t n = ::read(fd, out.data() + got, out.size() - got);
      // An error or an early end stops the loop, and whatever was read is still kept and returned.
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    out.resize(got);
    ::close(fd);
    return true;
  }

 private:
  // stat follows symbolic links, so device and inode identify a file reached through any name or
  // link.
  std::set<std::pair<dev_t, ino_t>> seen_;
};

class Collector {
 public:
  // Adds every "BEGIN CERTIFICATE" block of text that parses.
  void add_pem_text(std::string_view text) {
    static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
    static constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
    size_t pos = 0;
    // A BEGIN without a later END stops the scan, and the rest of the text is ignored.
    while ((pos = text.find(kBegin, pos)) != std::string_view::npos) {
      size_t end = text.find(kEnd, pos + kBegin.size());
      if (end == std::string_view::npos) return;
      end += kEnd.size();
      // A block whose text was seen before (a bundle and a directory often
      // hold the same files) is not parsed again.
      std::string key;
      // Whitespace is dropped from the key, so the same block written with CRLF or LF line ends
      // counts once.
      for (char ch : text.substr(pos, end - pos))
        if (ch != '\n' && ch != '\r' && ch != ' ' && ch != '\t') key += ch;
      if (seen_text_.insert(std::move(key)).second) add_block(text.substr(pos, end - pos));
      pos = end;
    }
  }
  std::string take() { return std::move(pem_); }

 private:
  // Deduplication here is by DER encoding; every kept certificate is written out again by OpenSSL,
  // so the store's PEM has one uniform layout.
  void add_block(std::string_view block) {
    BIO* in = BIO_new_mem_buf(block.data(), static_cast<int>(block.size()));
    if (!in) return;
    X509* cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
    BIO_free(in);
    if (!cert) return;
    unsigned char* der = nullptr;
    int n = i2d_X509(cert, &der);
    // The DER bytes are the key, so a certificate met a second time under different PEM text is
    // still kept once.
    if (n > 0 && seen_.insert(std::string(reinterpret_cast<char*>(der), static_cast<size_t>(n))).second) {
      BIO* out = BIO_new(BIO_s_mem());
      if (out && PEM_write_bio_X509(out, cert) == 1) {
        char* data = nullptr;
        long len = BIO_get_mem_data(out, &data);
        if (len > 0) pem_.append(data, static_cast<size_t>(len));
      }
      if (out) BIO_free(out);
    }
    if (der) OPENSSL_free(der);
    X509_free(cert);
  }

  std::unordered_set<std::string> seen_text_;
  std::set<std::string> seen_;
  std::string pem_;
};

}  // namespace

TrustSources trust_sources(const std::optional<std::string>& ssl_cert_file,
                           const std::optional<std::string>& ssl_cert_dir) {
  TrustSources s;
  std::error_code ec;
  // Setting either variable replaces all standard paths, even if the other is unset.
  if (ssl_cert_file || ssl_cert_dir) {
    if (ssl_cert_file) s.files.push_back(*ssl_cert_file);
    if (ssl_cert_dir) {
      std::string_view list = *ssl_cert_dir;
      size_t start = 0;
      // SSL_CERT_DIR is a colon list with empty parts skipped: "a::b:" gives "a" and "b", and an
      // empty value gives no directory.
      while (start <= list.size()) {
        size_t colon = list.find(':', start);
        if (colon == std::string_view::npos) colon = list.size();
        if (colon > start) s.dirs.emplace_back(list.substr(start, colon - start));
        start = colon + 1;
      }
    }
    return s;
  }
  for (const char* f : kBundleFiles) {
    if (std::filesystem::exists(f, ec)) {
      s.files.emplace_back(f);
      // Only the first existing bundle is used, since the bundles commonly hold the same roots.
      break;
    }
  }
  for (const char* d : kCertDirs) {
    if (std::filesystem::is_directory(d, ec)) s.dirs.emplace_back(d);
  }
  return s;
}

TrustSources trust_sources_from_env() {
  return trust_sources(env_value("SSL_CERT_FILE"), env_value("SSL_CERT_DIR"));
}

TrustStore build_trust_store(const TrustSources& sources, bool with_compiled) {
  Collector c;
  if (with_compiled) {
    for (size_t i = 0; i < kCompiledRootsCount; ++i) c.add_pem_text(kCompiledRootsPem[i]);
  }
  FileReader files;
  std::string text;
  for (const auto& f : sources.files) {
    // text is reused as the buffer; each successful read resizes it to the new file's content.
    if (files.read(f, text)) c.add_pem_text(text);
  }
  for (const auto& d : sources.dirs) {
    std::error_code ec;
    std::filesystem::directory_iterator it(d, ec), end;
    // A directory that cannot be opened is skipped; an error part-way through listing keeps the
    // names gathered so far.
    if (ec) continue;
    std::vector<std::string> names;
    for (; it != end; it.increment(ec)) {
      if (ec) break;
      names.push_back(it->path().string());
    }
    // Sorting makes the read order independent of the order the directory lists its entries in.
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
      if (files.read(n, text)) c.add_pem_text(text);
    }
  }
  return TrustStore{c.take()};
}

}  // namespace qv
