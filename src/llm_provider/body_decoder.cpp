/*
 * Decodes a streamed response body according to its Content-Encoding. The constructor parses the
 * header and either prepares a zlib inflate stream or records an error. feed appends decoded bytes
 * under a size cap, and finish reports a stream cut short. Errors stick: once error_ is set, feed
 * returns Corrupt and finish returns false.
 */
#include "llm_provider/body_decoder.hpp"

#include <zlib.h>

#include <vector>

#include "core/fmt.hpp"
#include "core/text.hpp"

namespace qv {

// ready is set only after inflateInit2 succeeds, so inflateEnd never runs on an uninitialised
// stream.
struct BodyDecoder::Zlib {
  z_stream s{};
  bool ready = false;
  ~Zlib() {
    if (ready) inflateEnd(&s);
  }
};

namespace {

std::string_view trimmed(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

}  // namespace

// "gzip, identity" gives coding_ "gzip". "GZIP" is lower-cased and accepted. "gzip, br" lists two
// codings and is rejected. An empty header leaves coding_ empty, so the body passes through.
BodyDecoder::BodyDecoder(std::string_view encodings) {
  std::vector<std::string> codings;
  size_t start = 0;
  while (start <= encodings.size()) {
    size_t comma = encodings.find(',', start);
    if (comma == std::string_view::npos) comma = encodings.size();
    std::string c = to_lower_ascii(trimmed(encodings.substr(start, comma - start)));
    if (!c.empty() && c != "identity") codings.push_back(std::move(c));
    start = comma + 1;
  }
  if (codings.empty()) return;
  for (const auto& c : codings) coding_ += (coding_.empty() ? "" : ", ") + c;
  if (codings.size() > 1 || (coding_ != "gzip" && coding_ != "x-gzip" && coding_ != "deflate")) {
    error_ = format("response body could not be decoded ({}): unsupported content encoding", coding_);
    return;
  }
  z_ = std::make_unique<Zlib>();
  // 15 + 16: a gzip wrapper; 15: the zlib wrapper.
  int bits = coding_ == "deflate" ? 15 : 15 + 16;
  if (inflateInit2(&z_->s, bits) != Z_OK) {
    error_ = format("response body could not be decoded ({}): out of memory", coding_);
    return;
  }
  z_->ready = true;
}

BodyDecoder::~BodyDecoder() = default;

BodyDecoder::Fed BodyDecoder::fail(std::string_view why) {
  error_ = format("response body could not be decoded ({}): {}", coding_, why);
  return Fed::Corrupt;
}

BodyDecoder::Fed BodyDecoder::feed(std::string_view data, std::string& body, size_t max_body) {
  if (!error_.empty()) return Fed::Corrupt;
  if (coding_.empty()) {
    // Room is max_body minus the current size, clamped so it cannot wrap. With max 10, body 8 and
    // data 3, the room is 2, so the result is TooBig and nothing is appended.
    if (data.size() > max_body - std::min(body.size(), max_body)) return Fed::TooBig;
    body.append(data);
    return Fed::Ok;
  }
  z_stream& s = z_->s;
  while (!data.empty()) {
    if (ended_) {
      // After a whole member: zero padding, or (gzip) the next member.
      if (data.front() == '\0') {
        padding_ = true;
        data.remove_prefix(1);
        continue;
      }
      // Only gzip allows another member, which must start with 0x1f. A non-zero byte after padding
      // is rejected.
      if (padding_ || coding_ == "deflate" || data.front() != '\x1f')
        return fail("unexpected data after the compressed data");
      inflateReset(&s);
      ended_ = false;
    }
    started_ = true;
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    // The length is capped at 2^30 to fit uInt; the outer loop feeds the remainder.
    s.avail_in = static_cast<uInt>(std::min<size_t>(data.size(), 1u << 30));
    size_t offered = s.avail_in;
    char out[16384];
    int rc = Z_OK;
    do {
      s.next_out = reinterpret_cast<Bytef*>(out);
      s.avail_out = sizeof out;
      rc = inflate(&s, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
        return fail(s.msg ? s.msg : (rc == Z_NEED_DICT ? "a preset dictionary is needed" : "corrupt data"));
      size_t produced = sizeof out - s.avail_out;
      // TooBig can leave earlier chunks of this call already appended to body.
      if (produced > max_body - std::min(body.size(), max_body)) return Fed::TooBig;
      body.append(out, produced);
    } while (rc == Z_OK && (s.avail_in > 0 || s.avail_out == 0));
    // A buffer error that consumed no input means no progress, so it is treated as corrupt instead
    // of looping forever.
    if (rc == Z_BUF_ERROR && s.avail_in == offered) return fail("corrupt data");
    data.remove_prefix(offered - s.avail_in);
    if (rc == Z_STREAM_END) ended_ = true;
  }
  return Fed::Ok;
}

bool BodyDecoder::finish() {
  if (!error_.empty()) return false;
  // Succeeds for a pass-through body, for no compressed bytes at all, or after a member ended.
  if (coding_.empty() || !started_ || ended_) return true;
  fail("the compressed data ends early");
  return false;
}

}  // namespace qv
