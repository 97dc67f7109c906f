// The directories and files the module empties, writes or reads back below a
// directory of its own, never through a symbolic link, and the operating
// system's error texts.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace qv {

// "{strerror} (os error N)".
std::string os_error_text(int err);
// An OSError-kind error with that text, optionally prefixed "{name}: ".
Error os_error(int err, std::string_view name = {});

// An open file descriptor, closed with its holder.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  int get() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_ = -1;
};

enum class DirMode {
  Existing,  // every component must be a real directory already
  Create,    // missing components are made (0o777 before the umask); a link
             // in place of one is removed and a real directory made there
};

// Why a directory could not be opened: the error number and the path.
struct DirError {
  int err = 0;
  std::string path;
  // OSError "{path}: {os error}".
  Error to_error() const { return os_error(err, path); }
};

// Opens `base` ("" is the working directory; followed as given, made with
// its parents when missing in
// Create mode), then each component of the relative path `below` under it as
// a directory without ever following a symbolic link. In Existing mode a
// missing component fails with ENOENT and a link in its place with ELOOP.
Result<UniqueFd, DirError> open_dir_below(const std::string& base, std::string_view below, DirMode mode);

// The names in an open directory ("." and ".." left out). Error texts
// "{shown}: {os error}".
Result<std::vector<std::string>> list_dir(int dir_fd, std::string_view shown);

// Removes every entry of an open directory: a directory with everything under
// it, anything else (a symbolic link included: never followed) unlinked.
// `shown` names the directory in error texts "{shown}/{entry}: {os error}".
Status empty_dir(int dir_fd, const std::string& shown);

enum class WriteMode { Replace, Append };

// Opens `name` in an open directory (or AT_FDCWD with a path: only its last
// component is checked) for writing, creating it with `perms` before the
// umask: a file of the module's own, never another file through a link. A
// symbolic link in place of the file, or a file that has other hard links
// (a name of a file elsewhere), is replaced by a new empty file; neither
// the link's target nor the other file is opened for writing or changed.
// Replace empties the file, Append writes at its end. Anything but a plain
// file there (a directory, a device, a pipe) is refused with EINVAL or the
// error of the open. Errors are OSError texts without a name.
Result<UniqueFd> open_own_file_at(int dir_fd, const std::string& name, WriteMode mode, unsigned perms);

// Writes `name` in an open directory (created with 0o666 before the umask),
// replacing its content or appending to it, opened by open_own_file_at.
// Errors are OSError texts without a name.
Status write_file_at(int dir_fd, std::string_view name, std::string_view data, bool append);

// The content of a plain file `name` in an open directory; none when it does
// not exist, a symbolic link stands in its place, or it has other hard links
// (a file elsewhere, never read as the module's own). Errors are OSError texts.
Result<std::optional<std::string>> read_file_at(int dir_fd, std::string_view name);

}  // namespace qv
