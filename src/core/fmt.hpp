// A small "{}" filler (g++ 12 has no <format>). Each "{}" takes the next
// argument; "{{" and "}}" stand for braces. Arguments are streamed, except
// that bool prints as "true"/"false" and double in shortest round-trip form.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace qv {

std::string shortest_double(double d);  // "1.0", "0.1", "1e+300" style as in fmt

namespace detail {
inline void fmt_append(std::string& out, std::string_view s) { out.append(s); }
inline void fmt_append(std::string& out, const char* s) { out.append(s ? s : ""); }
inline void fmt_append(std::string& out, const std::string& s) { out.append(s); }
inline void fmt_append(std::string& out, char c) { out.push_back(c); }
inline void fmt_append(std::string& out, bool b) { out.append(b ? "true" : "false"); }
inline void fmt_append(std::string& out, double d) { out.append(shortest_double(d)); }
template <class T>
  requires std::is_integral_v<T>
inline void fmt_append(std::string& out, T v) { out.append(std::to_string(v)); }

inline void fmt_rest(std::string& out, std::string_view f) {
  for (size_t i = 0; i < f.size(); ++i) {
    if ((f[i] == '{' || f[i] == '}') && i + 1 < f.size() && f[i + 1] == f[i]) ++i;
    out.push_back(f[i]);
  }
}
template <class A, class... R>
void fmt_rest(std::string& out, std::string_view f, const A& a, const R&... r) {
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] == '{' && i + 1 < f.size() && f[i + 1] == '{') { out.push_back('{'); ++i; continue; }
    if (f[i] == '}' && i + 1 < f.size() && f[i + 1] == '}') { out.push_back('}'); ++i; continue; }
    if (f[i] == '{' && i + 1 < f.size() && f[i + 1] == '}') {
      fmt_append(out, a);
      fmt_rest(out, f.substr(i + 2), r...);
      return;
    }
    out.push_back(f[i]);
  }
}
}  // namespace detail

template <class... A>
std::string format(std::string_view f, const A&... a) {
  std::string out;
  out.reserve(f.size() + 16 * sizeof...(a));
  detail::fmt_rest(out, f, a...);
  return out;
}

}  // namespace qv
