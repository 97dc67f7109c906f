// Isolated worlds of this program's own, kept per session, frame and world
// name, so that a later call finds its world instead of making one. A world
// lasts as long as the page it was made in; a call into the world of a page
// that moved on fails, and the caller then forgets it and makes it anew.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

std::optional<int64_t> kept_world(std::string_view session, std::string_view frame, std::string_view name);
void keep_world(std::string_view session, std::string_view frame, std::string_view name, int64_t context);
// Forgets the world only when it is still `context` (another caller may have
// made a new one meanwhile).
void forget_world(std::string_view session, std::string_view frame, std::string_view name, int64_t context);

}  // namespace qv
