/*
 * Opens directories and files relative to open directory descriptors without following symbolic
 * links, and turns errno values into OS-kind Error texts. open_dir_below walks a relative path one
 * component at a time through open_component, which makes missing directories or removes links in
 * Create mode. empty_dir lists a directory with list_dir and recurses into subdirectories through
 * remove_tree_at. write_file_at writes through open_own_file_at, and read_file_at reads a whole
 * file back. Retry loops are bounded to three rounds and give up with ELOOP when the entry keeps
 * changing, and UniqueFd closes descriptors on every early return.
 */
#include "core/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/fmt.hpp"
#include "core/paths.hpp"
#include "core/stdout.hpp"

namespace qv {

std::string os_error_text(int err) {
  char buf[256];
  // GNU strerror_r returns the message pointer (possibly not buf).
  const char* msg = ::strerror_r(err, buf, sizeof buf);
  // A null message pointer falls back to a fixed text, so the result is always "{message} (os
  // error {err})".
  return format("{} (os error {})", msg != nullptr ? msg : "Unknown error", err);
}

// An empty name gives the bare OS text; any other name is put in front as "{name}: ".
Error os_error(int err, std::string_view name) {
  if (name.empty()) return Error::of(ErrKind::OS, os_error_text(err));
  return Error::of(ErrKind::OS, format("{}: {}", name, os_error_text(err)));
}

// The self-move guard keeps a descriptor from being closed and then taken back. release() leaves
// `o` at -1, so only this holder closes the descriptor.
UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

// -1 marks an empty holder. Errors from close are ignored here; write_file_at closes explicitly
// when it needs the result.
UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// With O_NOFOLLOW an open of a symbolic link fails, with ELOOP or ENOTDIR depending on the
// platform. That is why callers check both codes and confirm with is_link_at.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Any fstatat failure counts as "not a link", so callers then report their own saved error.
bool is_link_at(int dir_fd, const char* name) {
  struct stat st {};
  return ::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// One component below an open directory, per `mode`; errno on failure.
int open_component(int dir_fd, const char* name, DirMode mode) {
  // Each round opens, or makes or removes one entry and tries again. Example: a link in Create
  // mode: round 0 gets ELOOP and unlinks it, round 1 gets ENOENT and runs mkdirat, round 2 opens
  // the directory. A name that keeps changing ends in ELOOP after three rounds.
  for (int round = 0; round < 3; ++round) {
    int fd = ::openat(dir_fd, name, kDirFlags);
    if (fd >= 0) return fd;
    // Saved because the mkdirat, fstatat and unlinkat calls below may overwrite errno.
    const int err = errno;
    if (err == ENOENT) {
      if (mode == DirMode::Existing) return -1;
      // EEXIST means the entry appeared meanwhile; the next round opens whatever is there, with
      // the same no-follow checks.
      if (::mkdirat(dir_fd, name, 0777) != 0 && errno != EEXIST) return -1;
      continue;
    }
    // ELOOP or ENOTDIR without a link in place (for example a plain file) is not retried and falls
    // through to report the original error.
    if ((err == ELOOP || err == ENOTDIR) && is_link_at(dir_fd, name)) {
      if (mode == DirMode::Existing) {
        errno = ELOOP;
        return -1;
      }
      // The link itself goes; its target is never touched.
      if (::unlinkat(dir_fd, name, 0) != 0 && errno != ENOENT) return -1;
      continue;
    }
    // Restored because is_link_at may have changed errno.
    errno = err;
    return -1;
  }
  errno = ELOOP;
  return -1;
}

// Removes one subdirectory entry of `parent_fd` and everything below it; `shown` is its path in
// error texts.
Status remove_tree_at(int parent_fd, const std::string& name, const std::string& shown) {
  // Opened with no-follow, so the recursion never leaves the tree through a link that replaced the
  // directory.
  UniqueFd fd(::openat(parent_fd, name.c_str(), kDirFlags));
  if (fd.get() < 0) {
    // Replaced by something else meanwhile: remove that, never follow it.
    if (::unlinkat(parent_fd, name.c_str(), 0) != 0 && errno != ENOENT) return os_error(errno, shown);
    return ok_status();
  }
  // Mutual recursion with empty_dir, one stack level per nested directory.
  QV_TRY(empty_dir(fd.get(), shown));
  // The descriptor is dropped before the now-empty directory is removed.
  fd = UniqueFd();
  // ENOENT counts as success: the directory is already gone.
  if (::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return os_error(errno, shown);
  return ok_status();
}

}  // namespace

Result<UniqueFd, DirError> open_dir_below(const std::string& base, std::string_view below, DirMode mode) {
  // An empty base opens the working directory, but error paths still start from `base` as given.
  const std::string opened = base.empty() ? std::string(".") : base;
  // The base itself is opened following links; only the components of `below` are checked.
  UniqueFd cur(::open(opened.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Only ENOENT in Create mode leads to create_directories; any other failure is reported at 105.
  if (cur.get() < 0 && errno == ENOENT && mode == DirMode::Create) {
    std::error_code ec;
    std::filesystem::create_directories(opened, ec);
    if (ec) return DirError{ec.value(), base};
    cur = UniqueFd(::open(opened.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  if (cur.get() < 0) return DirError{errno, base};
  std::string path = base;
  size_t start = 0;
  // `<=` lets the piece after the last slash be read. Example: "a//b/" yields "a", "", "b", "",
  // and the empty parts are skipped. An empty `below` returns the base descriptor itself.
  while (start <= below.size()) {
    size_t slash = below.find('/', start);
    if (slash == std::string_view::npos) slash = below.size();
    const std::string part(below.substr(start, slash - start));
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    path = path_join(path, part);
    // The path is extended first so the error names the ".." component. Refusing ".." keeps the
    // walk from climbing above base.
    if (part == "..") return DirError{EINVAL, path};
    int fd = open_component(cur.get(), part.c_str(), mode);
    if (fd < 0) return DirError{errno, path};
    // The move-assignment closes the parent, so only the deepest directory stays open.
    cur = UniqueFd(fd);
  }
  return cur;
}

Result<std::vector<std::string>> list_dir(int dir_fd, std::string_view shown) {
  // Duplicated because closedir closes the descriptor the stream was made from, and the caller's
  // dir_fd must stay open. The copy shares the directory position with dir_fd, so the stream is
  // rewound before reading.
  int dup = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return os_error(errno, shown);
  DIR* d = ::fdopendir(dup);
  if (d == nullptr) {
    const int err = errno;
    ::close(dup);
    return os_error(err, shown);
  }
  ::rewinddir(d);
  std::vector<std::string> names;
  // readdir returns null both at the end and on error; clearing errno before every call tells the
  // two apart.
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    errno = 0;
  }
  const int read_err = errno;
  ::closedir(d);
  if (read_err != 0) return os_error(read_err, shown);
  return names;
}

Status empty_dir(int dir_fd, const std::string& shown) {
  auto listed = list_dir(dir_fd, shown);
  if (!listed.ok()) return std::move(listed).error();
  const std::vector<std::string>& names = *listed;
  // Works on a snapshot of the names. Entries that vanish meanwhile produce ENOENT, which is
  // tolerated below.
  for (const std::string& name : names) {
    const std::string entry = path_join(shown, name);
    struct stat st {};
    // If fstatat fails because the entry is gone, the unlinkat below is tried, and its ENOENT is
    // ignored.
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      QV_TRY(remove_tree_at(dir_fd, name, entry));
    } else if (::unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT) {
      return os_error(errno, entry);
    }
  }
  return ok_status();
}

Result<UniqueFd> open_own_file_at(int dir_fd, const std::string& name, WriteMode mode, unsigned perms) {
  // O_NONBLOCK keeps a FIFO at the name from blocking the open; it is refused either by the open's
  // error or by the S_ISREG check.
  const int base_flags =
      O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (mode == WriteMode::Append ? O_APPEND : 0);
  // Starts without O_EXCL so an existing file of the module's own is reused. After a link or
  // shared file is unlinked, O_EXCL makes the next round create a fresh file instead of opening
  // whatever reappeared.
  int excl = 0;
  for (int round = 0; round < 3; ++round) {
    // Never O_TRUNC here: the link count is checked before anything changes.
    int fd = ::openat(dir_fd, name.c_str(), base_flags | excl, static_cast<mode_t>(perms));
    if (fd < 0) {
      // EEXIST can only follow an O_EXCL open; the retry keeps O_EXCL and uses up one of the three
      // rounds.
      const int err = errno;
      if (err == EEXIST && excl != 0) continue;  // something came back meanwhile: look again
      if ((err == ELOOP || err == ENOTDIR) && is_link_at(dir_fd, name.c_str())) {
        // A link stands where the file goes: replace the link, never its target.
        if (::unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT) return os_error(errno);
        excl = O_EXCL;
        continue;
      }
      return os_error(err);
    }
    UniqueFd out(fd);
    struct stat st {};
    if (::fstat(out.get(), &st) != 0) return os_error(errno);
    // Devices, pipes and other non-regular files are refused only after a successful open.
    if (!S_ISREG(st.st_mode)) return os_error(EINVAL);
    if (st.st_nlink > 1) {
      // Another name of the same file: this name gets a file of its own.
      out = UniqueFd();
      if (::unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT) return os_error(errno);
      excl = O_EXCL;
      continue;
    }
    // Truncating only after the type and link-count checks means a file that is refused is never
    // emptied. A file that is already empty skips the call.
    if (mode == WriteMode::Replace && st.st_size != 0 && ::ftruncate(out.get(), 0) != 0) return os_error(errno);
    return out;
  }
  // Reached only after three rounds in which the name kept being replaced.
  return os_error(ELOOP);
}

Status write_file_at(int dir_fd, std::string_view name, std::string_view data, bool append) {
  auto out = open_own_file_at(dir_fd, std::string(name), append ? WriteMode::Append : WriteMode::Replace, 0666);
  if (!out.ok()) return std::move(out).error();
  // errno is cleared so that a failure from write_all_fd that sets none is reported as EIO.
  errno = 0;
  if (!write_all_fd(out->get(), data)) return os_error(errno != 0 ? errno : EIO);
  // release() hands the descriptor to close so its error can be reported, and the holder will not
  // close it a second time.
  if (::close(out->release()) != 0) return os_error(errno);
  return ok_status();
}

Result<std::optional<std::string>> read_file_at(int dir_fd, std::string_view name) {
  const std::string n(name);
  // O_NONBLOCK keeps a FIFO from blocking the open; such a file is then refused by the S_ISREG
  // check.
  UniqueFd fd(::openat(dir_fd, n.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    // ELOOP here means the name is a symbolic link, which is reported as "no file" rather than as
    // an error.
    if (errno == ENOENT || errno == ELOOP) return std::optional<std::string>();
    if (errno == ENOTDIR && is_link_at(dir_fd, n.c_str())) return std::optional<std::string>();
    return os_error(errno);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return os_error(errno);
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(st.st_mode)) return os_error(EINVAL);
  // A file with other hard links is treated as absent, like a link.
  if (st.st_nlink > 1) return std::optional<std::string>();
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t r = ::read(fd.get(), buf, sizeof buf);
    // A read interrupted by a signal is simply repeated.
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return os_error(errno);
    if (r == 0) break;
    out.append(buf, static_cast<size_t>(r));
  }
  return std::optional<std::string>(std::move(out));
}

}  // namespace qv
