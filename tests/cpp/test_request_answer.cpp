// When a request the page made counts as answered, from the browser's
// events about it, and the body length its response declares.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "browser/request_answer.hpp"

namespace {

using qv::Json;
using qv::RequestFacts;

// Each row gives, in order, whether headers arrived, whether the browser reported the request
// finished or failed, the declared body length and the bytes counted. For example, {true, false,
// 11, 6} still waits, since only 6 of 11 bytes came, while 21 of 11 bytes, or a declared length of
// 0, counts as answered.
TEST(RequestAnswer, Table) {
  struct Case {
    const char* what;
    RequestFacts facts;
    bool answered;
  };
  const Case cases[] = {
      {"sent, nothing back yet", {false, false, std::nullopt, 0}, false},
      {"failed before any answer", {false, true, std::nullopt, 0}, true},
      {"headers, body of declared length not come", {true, false, 11, 6}, false},
      {"headers and the whole declared body: a save whose answer is never read", {true, false, 11, 11}, true},
      {"headers and the body read by the page: finished", {true, true, 11, 11}, true},
      {"more bytes than declared (framing)", {true, false, 11, 21}, true},
      {"headers of a response with no body (204)", {true, false, 0, 0}, true},
      {"headers, chunked body: waits for the browser's finish", {true, false, std::nullopt, 21}, false},
      {"chunked body finished", {true, true, std::nullopt, 21}, true},
      {"bytes counted but no headers yet", {false, false, 11, 11}, false},
      {"large body still coming", {true, false, 3000000, 2097152}, false},
  };
  // All rows share one expectation, so the streamed description names the row that failed.
  for (const Case& c : cases) EXPECT_EQ(qv::request_answered(c.facts), c.answered) << c.what;
}

// Status 204 and 304 give 0 whatever the header says. The header name is matched in any case. A
// repeated or newline-joined value, a sign, an empty string, a number past the uint64_t range, a
// JSON number in place of a string, headers that are not an object, or no length at all each give
// nullopt.
TEST(RequestAnswer, DeclaredBodyLength) {
  struct Case {
    const char* response;
    std::optional<uint64_t> length;
  };
  const Case cases[] = {
      {R"({"status":200,"headers":{"Content-Length":"11"}})", 11},
      {R"({"status":200,"headers":{"content-length":"0"}})", 0},
      {R"({"status":200,"headers":{"Content-Encoding":"gzip","Content-Length":"31"}})", 31},
      {R"({"status":200,"headers":{"Transfer-Encoding":"chunked"}})", std::nullopt},
      {R"({"status":200,"headers":{}})", std::nullopt},
      {R"({"status":204,"headers":{}})", 0},
      {R"({"status":304,"headers":{"Content-Length":"500"}})", 0},
      {R"({"status":200,"headers":{"Content-Length":"11\n11"}})", std::nullopt},
      {R"({"status":200,"headers":{"Content-Length":"11","content-length":"12"}})", std::nullopt},
      {R"({"status":200,"headers":{"Content-Length":"-1"}})", std::nullopt},
      {R"({"status":200,"headers":{"Content-Length":""}})", std::nullopt},
      {R"({"status":200,"headers":{"Content-Length":"99999999999999999999999"}})", std::nullopt},
      {R"({"status":200,"headers":{"Content-Length":11}})", std::nullopt},
      {R"({"status":200,"headers":"Content-Length: 11"})", std::nullopt},
      {R"([])", std::nullopt},
  };
  // Json::parse of each literal passes the whole response object, status and headers together.
  for (const Case& c : cases) EXPECT_EQ(qv::declared_body_length(Json::parse(c.response)), c.length) << c.response;
}

}  // namespace
