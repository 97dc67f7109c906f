/*
 * Keeps one process-wide map from a (session, frame, name) triple to a context id, guarded by one
 * mutex: kept_world looks a triple up, keep_world stores or replaces its id, and forget_world
 * erases the entry only while it still holds the id given.
 */
#include "browser/own_worlds.hpp"

#include <mutex>
#include <unordered_map>

namespace qv {
namespace {

struct OwnWorlds {
  std::mutex mu;
  std::unordered_map<std::string, int64_t> by_key;
};

OwnWorlds& own_worlds() {
  // Allocated once and never deleted, so no destructor runs for the map at process exit.
  static auto* w = new OwnWorlds();
  return *w;
}

std::string key_of(std::string_view session, std::string_view frame, std::string_view name) {
  std::string key;
  key.reserve(session.size() + frame.size() + name.size() + 2);
  // Newline-joined, so session "s", frame "f" and name "w" give the key "s\nf\nw".
  key.append(session).append(1, '\n').append(frame).append(1, '\n').append(name);
  return key;
}

}  // namespace

std::optional<int64_t> kept_world(std::string_view session, std::string_view frame, std::string_view name) {
  std::lock_guard<std::mutex> g(own_worlds().mu);
  auto it = own_worlds().by_key.find(key_of(session, frame, name));
  if (it == own_worlds().by_key.end()) return std::nullopt;
  return it->second;
}

void keep_world(std::string_view session, std::string_view frame, std::string_view name, int64_t context) {
  std::string key = key_of(session, frame, name);
  std::lock_guard<std::mutex> g(own_worlds().mu);
  auto& all = own_worlds().by_key;
  // Sessions and frames come and go: a bound on what is kept, not a policy.
  if (all.size() >= 512 && !all.contains(key)) all.clear();
  all[std::move(key)] = context;
}

void forget_world(std::string_view session, std::string_view frame, std::string_view name, int64_t context) {
  std::lock_guard<std::mutex> g(own_worlds().mu);
  auto& all = own_worlds().by_key;
  auto it = all.find(key_of(session, frame, name));
  if (it != all.end() && it->second == context) all.erase(it);
}

}  // namespace qv
