// Whole writes to a file descriptor, and progress lines straight to file
// descriptor 1 (never through Python's sys.stdout).
#pragma once
#include <string_view>

namespace qv {

// Writes all of `data` to `fd`, resuming after partial writes and
// interruptions. False (errno kept) when the descriptor refuses it.
bool write_all_fd(int fd, std::string_view data);

// A progress line to file descriptor 1, whole or as far as it goes; a failed
// write is dropped.
void write_stdout(std::string_view text);

}  // namespace qv
