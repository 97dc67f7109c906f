// Path helpers on texts (POSIX rules), shared by the browser and agent code.
#pragma once
#include <string>
#include <string_view>

namespace qv {

// a / b; an empty `a` gives b, an absolute b replaces a.
std::string path_join(std::string_view a, std::string_view b);
// The path without its last component: "a/b" -> "a", "b" -> "", "/" -> "" ,
// "" -> "". `had_parent` tells whether a component was removed.
std::string path_parent(std::string_view p, bool* had_parent = nullptr);
// The whole file, or false when it cannot be read.
bool read_file(const std::string& path, std::string& out);

}  // namespace qv
