// Decodes a response body as it arrives, by its Content-Encoding: none,
// "identity", or one of "gzip" / "x-gzip" (members may follow each other;
// zero padding after the last is ignored) and "deflate" (zlib format).
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace qv {

class BodyDecoder {
 public:
  enum class Fed { Ok, Corrupt, TooBig };

  // encodings: the Content-Encoding values as received ("" when none).
  explicit BodyDecoder(std::string_view encodings);
  ~BodyDecoder();
  BodyDecoder(const BodyDecoder&) = delete;
  BodyDecoder& operator=(const BodyDecoder&) = delete;

  // Appends the decoded bytes of data to body, never letting body pass max_body.
  Fed feed(std::string_view data, std::string& body, size_t max_body);
  // After the last byte: false when the compressed data stopped short.
  bool finish();
  // Why the body could not be decoded: "response body could not be decoded (gzip): ...".
  const std::string& error() const { return error_; }

 private:
  struct Zlib;
  Fed fail(std::string_view why);

  std::string coding_;  // "" for a body sent as is
  std::unique_ptr<Zlib> z_;
  bool started_ = false;  // some compressed byte arrived
  bool ended_ = false;    // the last member ended; only padding may follow
  bool padding_ = false;  // zero bytes seen after it
  std::string error_;
};

}  // namespace qv
