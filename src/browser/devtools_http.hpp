// The browser's plain HTTP endpoints on the DevTools port: one short
// loopback connection per request (no proxy, TLS, keep-alive or redirects),
// and the tab operations built on them. Every call blocks.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace qv {

// "GET"/"PUT" `path` on 127.0.0.1:port; the body parsed as JSON, or a JSON
// string holding the whole body when it is not JSON. Errors name the method
// and the path ("GET /json/list: Connection refused").
Result<Json> devtools_http(uint16_t port, std::string_view path, std::string_view method);
std::string http_error_text(std::string_view method, std::string_view path, std::string_view err);

// The exact request bytes sent for a method, path and port.
std::string http_request_text(std::string_view method, std::string_view path, uint16_t port);
// Percent-encoding of everything outside letters, digits, "-", ".", "_".
std::string percent_encode(std::string_view s);
// "/json/new?about%3Ablank"
std::string new_tab_path();

// The body length a head announces ("content-length", first usable line).
std::optional<uint64_t> head_content_length(std::string_view head);

// An entry's "id" when it is a string, else "".
std::string tab_id(const Json& entry);

// Page targets of /json/list in the answer's order; empty on any failure.
std::vector<Json> list_targets(uint16_t port);
bool target_exists(uint16_t port, std::string_view id);
// True when the target left the list (up to 20 checks 100 ms apart).
Result<bool> close_target(uint16_t port, std::string_view id);
// Opens an about:blank tab and waits until it is listed; its target id.
Result<std::string> open_tab(uint16_t port);
// Opens a tab only when the browser has none; true when it opened one.
Result<bool> ensure_tab(uint16_t port);

// Sleeps the whole time even when signals interrupt it, unless the host
// asks the module to give up waiting (core/interrupt.hpp).
void sleep_ms(int64_t ms);

}  // namespace qv
