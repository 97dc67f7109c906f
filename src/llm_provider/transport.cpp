/*
 * Sends HTTP requests through libcurl for a long-lived agent. HttpAgent::post checks the headers,
 * then loops over Impl::one, which runs one request per hop and returns the status and any
 * redirect target; the loop itself applies the redirect, origin and credential rules. Each request
 * fills a Transfer that every libcurl callback shares: on_header collects Content-Encoding,
 * on_write decodes and caps the body, on_read, on_seek and on_prereq feed the body and refuse a
 * resend once bytes went out, and on_progress watches for silence. perform_interruptible drives
 * the handle so that an interrupt can end it, and all requests pool connections, DNS and TLS
 * sessions through one share handle guarded by per-kind mutexes.
 */
#include "llm_provider/transport.hpp"

#include <curl/curl.h>

#include <array>
#include <atomic>
#include <cstring>
#include <optional>

#include "core/fmt.hpp"
#include "core/interrupt.hpp"
#include "core/text.hpp"
#include "llm_provider/body_decoder.hpp"
#include "llm_provider/transport_agent.hpp"
#include "llm_provider/trust.hpp"

namespace qv {

namespace {

// Sent only when the caller's headers carry no User-Agent of their own.
constexpr const char* kUserAgent = "quorvel/0.1";

// Accepts the token characters an HTTP header name may hold: digits, ASCII letters and the listed
// punctuation.
bool is_tchar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // OR-ing 0x20 folds an upper-case letter to lower case ('A' 0x41 becomes 'a' 0x61), and no
  // non-letter byte lands in a..z after the fold.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  // strchr also matches the string's terminating NUL, so c == 0 would pass without the extra test.
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

// ASCII-only case folding: bytes above 127 must match exactly, and strings of different lengths
// are unequal at once.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Name lookup ignoring case, used to decide which libcurl defaults the caller's own headers
// override.
bool has_header(const HeaderList& h, std::string_view name) {
  for (const auto& [n, _] : h)
    if (iequals(n, name)) return true;
  return false;
}

// Headers that carry credentials and never follow a redirect to another origin.
bool is_credential_header(std::string_view name) {
  return iequals(name, "authorization") || iequals(name, "x-api-key") || iequals(name, "x-goog-api-key") ||
         iequals(name, "proxy-authorization") || iequals(name, "cookie");
}

// Two URLs keep credential headers across a redirect only when scheme, host and port all match.
struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> origin_of(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<Origin> out;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      out = Origin{to_lower_ascii(scheme), to_lower_ascii(host), port};
    }
    // curl_free does nothing on a null pointer, so each part is released whether or not it was
    // fetched.
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  return out;
}

// Only these statuses are followed by the redirect loop; every other status, 300 and 304 included,
// comes back as an answer.
bool is_redirect(long code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

// Per-request state reached by all callbacks through their user pointers; it lives on Impl::one's
// stack for the whole transfer.
struct Transfer {
  const HttpAgentConfig* cfg = nullptr;
  CURL* handle = nullptr;
  std::string body;
  std::string content_encoding;          // of the answer being received
  std::unique_ptr<BodyDecoder> decoder;  // made at the answer's first body byte
  bool skip_body = false;                // a redirect's body is not kept
  bool too_big = false;
  bool undecodable = false;
  bool timed_out_read = false;
  bool timed_out_write = false;
  const std::string* upload = nullptr;
  size_t upload_size = 0;
  size_t upload_pos = 0;  // bytes of the body handed to libcurl
  int sends = 0;          // times the request started going out
  bool resend_refused = false;
  // Starts at -1 so the first progress call always counts as activity.
  curl_off_t last_ul = -1;
  std::chrono::steady_clock::time_point last_activity;
};

// Returning fewer bytes than were offered makes libcurl end the transfer with a write error;
// too_big and undecodable record why.
size_t on_write(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  t->last_activity = std::chrono::steady_clock::now();
  if (!t->decoder) {
    long code = 0;
    curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &code);
    // The headers are complete by the first body byte, so the final status is known here; a
    // redirect's body is then counted but dropped.
    t->skip_body = is_redirect(code);
    t->decoder = std::make_unique<BodyDecoder>(t->content_encoding);
  }
  if (t->skip_body) return len;
  // The decoder appends decoded bytes to body and reports TooBig once the decoded size would pass
  // max_body.
  switch (t->decoder->feed(std::string_view(data, len), t->body, t->cfg->max_body)) {
    case BodyDecoder::Fed::Ok:
      return len;
    case BodyDecoder::Fed::TooBig:
      t->too_big = true;
      return 0;  // abort: the decoded body passed the limit
    case BodyDecoder::Fed::Corrupt:
      t->undecodable = true;
      return 0;
  }
  return 0;
}

// Called once per header line, status lines included, with the line's CRLF still attached.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  t->last_activity = std::chrono::steady_clock::now();
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (starts_with(line, "HTTP/")) {
    // After an interim answer such as 100 Continue, only the headers of the next answer count.
    t->content_encoding.clear();  // a new answer (after an interim one)
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos &&
                                            iequals(line.substr(0, colon), "content-encoding")) {
    // Repeated headers are joined: "Content-Encoding: gzip" then "Content-Encoding: br" give "
    // gzip, br", leading space kept.
    if (!t->content_encoding.empty()) t->content_encoding += ',';
    t->content_encoding.append(line.substr(colon + 1));
  }
  return len;
}

// Hands out the next slice of the body; upload_pos then tells on_seek and on_prereq whether any
// byte has gone out. A 10000-byte body read through 4096-byte buffers goes as 4096, 4096 and 1808.
size_t on_read(char* buf, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = std::min(size * n, t->upload_size - t->upload_pos);
  std::memcpy(buf, t->upload->data() + t->upload_pos, len);
  t->upload_pos += len;
  return len;
}

// libcurl sends a request again by itself when a reused connection dies
// before any answer. Once the body has started going out the server may
// already be acting on it, so that is this request's failure: only a request
// of which nothing was handed over may start again on a fresh connection.
int on_seek(void* user, curl_off_t offset, int origin) {
  auto* t = static_cast<Transfer*>(user);
  // Only a rewind to the very start is allowed, and only while no byte has been read.
  if (origin == SEEK_SET && offset == 0 && t->upload_pos == 0) return CURL_SEEKFUNC_OK;
  t->resend_refused = true;
  return CURL_SEEKFUNC_FAIL;
}

// Called each time the request starts going out; a second time means a resend.
int on_prereq(void* user, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  // The first send always passes; a later one passes only while upload_pos is 0, which is always
  // so for a request without a body.
  if (++t->sends > 1 && t->upload_pos > 0) {
    t->resend_refused = true;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

// Silence detection: libcurl has no per-read time-out, so the progress
// callback (called at least once a second) ends a transfer that has sent
// nothing for the write limit while the body is going out, or received
// nothing for the read limit afterwards.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  auto now = std::chrono::steady_clock::now();
  if (ulnow != t->last_ul) {
    t->last_ul = ulnow;
    t->last_activity = now;
  }
  // While libcurl reports fewer bytes sent than the body holds, the write limit applies; with no
  // body it is never sending, so the read limit applies from the start. Bytes received also reset
  // last_activity through on_write and on_header.
  bool sending = ulnow < static_cast<curl_off_t>(t->upload_size);
  auto silent = now - t->last_activity;
  if (sending && silent > t->cfg->write_timeout) {
    t->timed_out_write = true;
    // A non-zero return makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK.
    return 1;
  }
  if (!sending && silent > t->cfg->read_timeout) {
    t->timed_out_read = true;
    return 1;
  }
  return 0;
}

// Whole seconds are printed bare, 60000 ms giving "60"; 1500 ms takes the fixed path with one
// place.
std::string seconds_text(std::chrono::milliseconds ms) {
  if (ms.count() % 1000 == 0) return std::to_string(ms.count() / 1000);
  return fixed(static_cast<double>(ms.count()) / 1000.0, 1);
}

// curl_easy_perform, with a look at core/interrupt.hpp at least every
// kInterruptSlice; `abandoned` tells a transfer given up that way.
CURLcode perform_interruptible(CURL* h, bool& abandoned) {
  abandoned = false;
  // A multi handle around the single easy handle lets the loop wake up between socket events to
  // check for an interrupt.
  CURLM* multi = curl_multi_init();
  if (!multi) return CURLE_OUT_OF_MEMORY;
  CURLcode rc = CURLE_OK;
  if (curl_multi_add_handle(multi, h) != CURLM_OK) {
    curl_multi_cleanup(multi);
    return CURLE_FAILED_INIT;
  }
  for (;;) {
    int running = 0;
    CURLMcode mc = curl_multi_perform(multi, &running);
    if (mc != CURLM_OK) {
      rc = CURLE_RECV_ERROR;
      break;
    }
    int left = 0;
    bool finished = false;
    // Drains every queued message; only the DONE message for h ends the loop, carrying the
    // transfer's own result code.
    while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
      if (m->msg == CURLMSG_DONE && m->easy_handle == h) {
        rc = m->data.result;
        finished = true;
      }
    }
    if (finished) break;
    if (interrupted()) {
      abandoned = true;
      rc = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    // Waits for socket activity for at most kInterruptSlice milliseconds, which bounds how long an
    // interrupt goes unnoticed.
    mc = curl_multi_poll(multi, nullptr, 0, static_cast<int>(kInterruptSlice.count()), nullptr);
    if (mc != CURLM_OK) {
      rc = CURLE_RECV_ERROR;
      break;
    }
  }
  // Removing the handle first leaves it usable, so the caller can still read its status and clean
  // it up.
  curl_multi_remove_handle(multi, h);
  curl_multi_cleanup(multi);
  return rc;
}

// An unparsable URL counts as not plain http, so it still loads the trust store.
bool plain_http(const std::string& url) {
  auto o = origin_of(url);
  return o && o->scheme == "http";
}

}  // namespace

// The name must be a non-empty token; the value may hold tab and every byte from 0x20 up except
// 0x7f, so a value ending in "\r\n" is refused.
std::string invalid_header_text(const std::string& name, const std::string& value) {
  bool ok = !name.empty();
  for (unsigned char c : name) ok = ok && is_tchar(c);
  for (unsigned char c : value) ok = ok && (c == '\t' || (c >= 0x20 && c != 0x7f));
  if (ok) return {};
  // The value is usually a credential with a stray line break: never show it.
  return format("invalid header '{}: <redacted>'", name);
}

// Holds the configuration, the share handle, one mutex per libcurl lock-data kind and the
// once-flag for the trust store.
struct HttpAgent::Impl {
  HttpAgentConfig cfg;
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  std::once_flag trust_once;

  // The trust store, loaded by the first https request that needs it.
  const TrustStore& trust() {
    // call_once makes concurrent first https requests wait for a single load; without load_trust
    // the configured store is used as given.
    std::call_once(trust_once, [this] {
      if (cfg.load_trust) cfg.trust = cfg.load_trust();
    });
    return cfg.trust;
  }

  static void lock_cb(CURL*, curl_lock_data d, curl_lock_access, void* user) {
    // Each kind of shared data has its own mutex; the access kind is ignored, so shared reads are
    // exclusive too.
    static_cast<Impl*>(user)->locks[static_cast<size_t>(d)].lock();
  }
  static void unlock_cb(CURL*, curl_lock_data d, void* user) {
    static_cast<Impl*>(user)->locks[static_cast<size_t>(d)].unlock();
  }

  Result<HttpAnswer> one(const std::string& url, const HeaderList& headers, const std::string* body,
                         long& code, std::string& location);
};

HttpAgent::HttpAgent(HttpAgentConfig cfg) : impl_(std::make_unique<Impl>()) {
  static std::once_flag global_once;
  // Global libcurl setup runs once per process, however many agents are built.
  std::call_once(global_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  impl_->cfg = std::move(cfg);
  impl_->share = curl_share_init();
  // If the share cannot be made, post refuses every request.
  if (impl_->share) {
    curl_share_setopt(impl_->share, CURLSHOPT_LOCKFUNC, &Impl::lock_cb);
    curl_share_setopt(impl_->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock_cb);
    // The callbacks receive the Impl address, which stays fixed for the agent's lifetime because
    // Impl sits behind a unique_ptr.
    curl_share_setopt(impl_->share, CURLSHOPT_USERDATA, impl_.get());
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
}

HttpAgent::~HttpAgent() {
  // Runs in the body, while impl_ and the mutexes the share locks through still exist.
  if (impl_ && impl_->share) curl_share_cleanup(impl_->share);
}

Result<HttpAnswer> HttpAgent::Impl::one(const std::string& url, const HeaderList& headers,
                                        const std::string* body, long& code, std::string& location) {
  // Reset first, so a request that fails early reports status 0 and no redirect target.
  code = 0;
  location.clear();
  CURL* h = curl_easy_init();
  if (!h) return Error::msg("could not create an HTTP request");
  curl_slist* list = nullptr;
  for (const auto& [n, v] : headers) {
    // libcurl drops "Name:" (empty value); "Name;" sends it empty.
    std::string line = v.empty() ? n + ";" : n + ": " + v;
    list = curl_slist_append(list, line.c_str());
  }
  // A header with nothing after the colon removes libcurl's own Content-Type for POST instead of
  // sending an empty one.
  if (!has_header(headers, "content-type")) list = curl_slist_append(list, "Content-Type:");
  // Removes the Expect: 100-continue libcurl adds for larger bodies, so the body goes out without
  // waiting for an interim answer.
  if (!has_header(headers, "expect")) list = curl_slist_append(list, "Expect:");

  Transfer t;
  t.cfg = &cfg;
  t.handle = h;
  t.upload = body;
  t.upload_size = body ? body->size() : 0;
  t.last_activity = std::chrono::steady_clock::now();
  // Cleared so that an empty buffer afterwards means libcurl wrote no detailed message.
  char errbuf[CURL_ERROR_SIZE];
  errbuf[0] = 0;

  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_SHARE, share);
  // Keeps libcurl from using signals for its time-outs, which matters when requests run on several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are left to post, so its origin, scheme and credential rules apply to every hop.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  // An empty proxy with "*" as the no-proxy list makes the proxy environment variables have no
  // effect.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // Only the agent's own store is trusted: no compiled-in bundle path of libcurl.
  curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  // The blob points into the store's pem without a copy and is declared at function scope, so it
  // stays valid through perform; an empty store sets no blob.
  struct curl_blob ca {};
  if (!plain_http(url)) {
    const TrustStore& store = trust();
    ca = {const_cast<char*>(store.pem.data()), store.pem.size(), CURL_BLOB_NOCOPY};
    if (!store.pem.empty()) curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &ca);
  }
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(cfg.connect_timeout.count()));
  // No overall limit: a long answer is bounded only by the silence limits in on_progress.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 0L);
  if (!has_header(headers, "user-agent")) curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  // gzip is asked for only when the caller chose no Accept-Encoding of its own and no Range.
  if (!has_header(headers, "accept-encoding") && !has_header(headers, "range"))
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
  // Bodies are decoded here, so that one cut short is an error too.
  curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
  if (body) {
    // The body size is given up front and the bytes are pulled through on_read, so the string is
    // not handed to libcurl as a whole.
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &on_read);
    curl_easy_setopt(h, CURLOPT_READDATA, &t);
    curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, &on_seek);
    curl_easy_setopt(h, CURLOPT_SEEKDATA, &t);
  } else {
    // Taken after a 301, 302 or 303 hop, when post has dropped the body.
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_write);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  // The progress callback runs only with this set, and the silence checks depend on it.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &on_prereq);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, &t);

  bool abandoned = false;
  CURLcode rc = perform_interruptible(h, abandoned);
  // Read even after a failure, so a status already received can still be reported.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  if (rc == CURLE_OK && is_redirect(code)) {
    char* loc = nullptr;
    // libcurl resolves the Location against the current URL even though it follows nothing itself.
    if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &loc) == CURLE_OK && loc) location = loc;
  }
  curl_easy_cleanup(h);
  curl_slist_free_all(list);

  if (abandoned) return interrupted_error();
  // The decoder exists only when a body byte arrived, so an empty body is never asked to finish.
  if (rc == CURLE_OK && t.decoder && !t.decoder->finish()) t.undecodable = true;
  if (rc == CURLE_OK && !t.undecodable) {
    // The status is clamped into uint16_t's range.
    return HttpAnswer{std::move(t.body), static_cast<uint16_t>(std::clamp(code, 0L, 65535L))};
  }
  // A 4xx or 5xx whose body failed still comes back as that status with an empty body, so a 500
  // with a broken gzip body gives an empty answer with status 500.
  if (code >= 400 && code <= 65535) return HttpAnswer{std::string(), static_cast<uint16_t>(code)};
  // The order of these checks decides which reason wins when several flags are set.
  if (t.resend_refused) return Error::msg("connection closed after the request was sent, without an answer");
  if (t.too_big) return Error::msg(format("response body larger than {} bytes", cfg.max_body));
  if (t.undecodable) return Error::msg(t.decoder->error());
  if (t.timed_out_write)
    return Error::msg(format("timed out sending the request: nothing sent for {} s", seconds_text(cfg.write_timeout)));
  if (t.timed_out_read)
    return Error::msg(
        format("timed out reading the response: nothing received for {} s", seconds_text(cfg.read_timeout)));
  // libcurl's detailed message is preferred to the generic text of the code, with trailing line
  // breaks removed.
  std::string text = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return Error::msg(std::move(text));
}

Result<HttpAnswer> HttpAgent::post(const std::string& url, const HeaderList& headers,
                                   const std::string& body_text) {
  // Every header is checked before any network use, and the error text never shows a value.
  for (const auto& [n, v] : headers) {
    std::string bad = invalid_header_text(n, v);
    if (!bad.empty()) return Error::msg(std::move(bad));
  }
  if (!impl_->share) return Error::msg("HTTP client could not be initialised");

  std::string cur = url;
  HeaderList hdrs = headers;
  const std::string* body = &body_text;
  // With max_redirects 5, hops 0 to 5 each send a request, so five redirects are followed and a
  // sixth is refused.
  for (int hop = 0;; ++hop) {
    long code = 0;
    std::string location;
    auto r = impl_->one(cur, hdrs, body, code, location);
    // Errors, non-redirects and a redirect without Location all go back to the caller unchanged.
    if (!r.ok() || !is_redirect(code) || location.empty()) return r;
    if (hop >= impl_->cfg.max_redirects)
      return Error::msg(format("too many redirects (more than {})", impl_->cfg.max_redirects));
    auto from = origin_of(cur);
    auto to = origin_of(location);
    if (!from || !to) return Error::msg("redirect to an unusable URL");
    if (to->scheme != "http" && to->scheme != "https") return Error::msg("redirect to a URL that is not http or https");
    if (from->scheme == "https" && to->scheme == "http") return Error::msg("redirect from https to http refused");
    // Credentials dropped for another origin stay dropped on later hops, even when a redirect
    // leads back to the first origin.
    if (!(*from == *to)) {
      HeaderList kept;
      for (auto& hv : hdrs)
        if (!is_credential_header(hv.first)) kept.push_back(hv);
      hdrs = std::move(kept);
    }
    // 301/302/303 turn the POST into a GET without a body; 307/308 repeat it.
    if (code == 301 || code == 302 || code == 303) body = nullptr;
    cur = std::move(location);
  }
}

HttpAgent& http_agent() {
  // A function-local static is initialised once even under concurrent first calls; the agent is
  // never deleted, so no destructor runs at exit.
  static HttpAgent* agent = [] {
    HttpAgentConfig cfg;
    // The variables are read now; the certificates when the first https request needs them.
    cfg.load_trust = [sources = trust_sources_from_env()] { return build_trust_store(sources); };
    return new HttpAgent(std::move(cfg));  // lives until the process ends
  }();
  return *agent;
}

Result<HttpAnswer> post_json(const std::string& url, const HeaderList& headers, const Json& body) {
  // The body is serialised compactly and sent through the process-wide agent.
  return http_agent().post(url, headers, to_json_compact(body));
}

}  // namespace qv
