/*
 * Path helpers that work on strings only: joining, taking the parent, and reading a whole file.
 * Only read_file touches the file system.
 */
#include "core/paths.hpp"

#include <fstream>
#include <iterator>

namespace qv {

std::string path_join(std::string_view a, std::string_view b) {
  // For example, path_join("a/", "b") gives "a/b" without a doubled slash, and path_join("x",
  // "/y") gives "/y".
  if (a.empty() || (!b.empty() && b.front() == '/')) return std::string(b);
  std::string out(a);
  if (out.back() != '/') out.push_back('/');
  out.append(b);
  return out;
}

std::string path_parent(std::string_view p, bool* had_parent) {
  if (had_parent) *had_parent = false;
  // Strip trailing separators (but keep a lone root).
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p.empty() || p == "/") return std::string();
  size_t cut = p.rfind('/');
  if (had_parent) *had_parent = true;
  // A single component such as "b" sets had_parent yet yields an empty parent.
  if (cut == std::string_view::npos) return std::string();
  std::string_view parent = p.substr(0, cut);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  // For "/a" or "//a" the parent is the root.
  if (parent.empty()) return "/";
  return std::string(parent);
}

bool read_file(const std::string& path, std::string& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  // Only bad() counts as failure, since reaching end of file is expected.
  return !f.bad();
}

}  // namespace qv
