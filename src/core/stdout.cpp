/*
 * Writes byte ranges to descriptors in full by looping over partial writes. write_stdout uses this
 * for descriptor 1 and ignores failure.
 */
#include "core/stdout.hpp"

#include <unistd.h>

#include <cerrno>

namespace qv {

bool write_all_fd(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure, which keeps the loop from spinning.
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void write_stdout(std::string_view text) { (void)write_all_fd(STDOUT_FILENO, text); }

}  // namespace qv
