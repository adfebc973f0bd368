/*
 * Reaches files below an allowed folder through directory descriptors instead of whole paths, so a
 * folder swapped for a link during a call isn't followed. open_entry_parent turns a confined path
 * into an open parent folder and a last name, and open_regular opens that name if it is a regular
 * file. remove_tree works from the same kind of pair, while read_all and read_held_part take
 * descriptors already open. One process-wide flag records whether openat2 is skipped in favour of
 * the walk folder by folder.
 */
#include "framework/confined_fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace framework {
namespace {

std::string failure(std::string_view what, const std::string& shown, int error) {
  return std::string(what) + " " + shown + ": " + std::strerror(error);
}

// A link where the check saw none: the path changed under the call, or leads out.
std::string forbidden(const std::string& shown) { return "forbidden path: " + shown; }

// ELOOP reports a refused link and EXDEV a step out of the folder. ENOTDIR is what an O_PATH open
// with O_DIRECTORY and O_NOFOLLOW gives for a link; a plain file in a folder's place gives it too,
// and is then also reported as forbidden.
bool is_link_refusal(int error) { return error == ELOOP || error == EXDEV || error == ENOTDIR; }

std::atomic<bool> g_no_openat2{false};  // the kernel lacks it (or a sandbox refuses it)

// Folders below `dir`, opened with the kernel refusing any link and any step out of `dir`.
int openat2_beneath(int dir, const std::string& relative) {
  open_how how{};
  // O_PATH gives a handle that serves only as a starting point for later *at calls, so the folder
  // needn't be readable.
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, dir, relative.c_str(), &how, sizeof how));
}

// One folder below `dir`, never through a link.
int open_child_folder(int dir, const std::string& name) {
  const int fd = ::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
    ::close(fd);
    // Set after the close, which could change errno, so that the caller reports a forbidden path.
    errno = ELOOP;
    return -1;
  }
  return fd;
}

}  // namespace

// Turning it off lets the next call try openat2 again, even if an earlier failure had set the
// flag.
void use_part_by_part_walk(bool on) { g_no_openat2.store(on); }

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // Leaves -1 behind, so the moved-from object closes nothing.
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

// Splits the path into a parent to hold open and a name to act on. Root /srv/docs with parts a, b,
// c.txt gives a descriptor for /srv/docs/a/b and the name c.txt; with no parts it gives /srv and
// docs. The last name itself is neither opened nor checked here, so the caller must refuse links
// when using it.
std::expected<EntryAt, std::string> open_entry_parent(const ConfinedPath& path, bool make_parents) {
  std::filesystem::path base = path.root;
  std::vector<std::string> folders = path.parts;
  std::string name;
  if (folders.empty()) {
    // The allowed folder itself: its own parent is the base, which the scope trusts by name.
    name = base.filename().string();
    base = base.parent_path();
    // A root such as / or one with a trailing slash has no last name to act on.
    if (name.empty()) return std::unexpected(forbidden(path.shown));
  } else {
    name = folders.back();
    folders.pop_back();
  }
  // Links in the base path itself are followed; the refusal of links starts with the folders below
  // it.
  UniqueFd dir(::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return std::unexpected(failure("failed to open", path.shown, errno));
  if (folders.empty()) return EntryAt{std::move(dir), std::move(name)};

  // openat2 resolves the whole chain in one call but can't create missing folders, so make_parents
  // takes the walk below.
  if (!make_parents && !g_no_openat2.load()) {
    std::string relative;
    for (const auto& f : folders) relative += (relative.empty() ? "" : "/") + f;
    const int fd = openat2_beneath(dir.get(), relative);
    if (fd >= 0) return EntryAt{UniqueFd(fd), std::move(name)};
    if (errno == ENOSYS || errno == EPERM) {
      // From here on this and later calls go straight to the walk.
      g_no_openat2.store(true);
    } else {
      if (is_link_refusal(errno)) return std::unexpected(forbidden(path.shown));
      return std::unexpected(failure("failed to open", path.shown, errno));
    }
  }
  // Component by component, each opened without following a link.
  for (const auto& folder : folders) {
    int fd = open_child_folder(dir.get(), folder);
    if (fd < 0 && errno == ENOENT && make_parents) {
      // EEXIST is fine: someone else made the entry in the meantime. The second open still checks
      // that it is a real folder and not a link.
      if (::mkdirat(dir.get(), folder.c_str(), k_private_folder_mode) != 0 && errno != EEXIST)
        return std::unexpected(failure("failed to create the folder", path.shown, errno));
      fd = open_child_folder(dir.get(), folder);
    }
    if (fd < 0) {
      if (is_link_refusal(errno)) return std::unexpected(forbidden(path.shown));
      return std::unexpected(failure("failed to open", path.shown, errno));
    }
    // The new folder was opened relative to the old one, which this assignment closes. Only one
    // level is held at a time.
    dir = UniqueFd(fd);
  }
  return EntryAt{std::move(dir), std::move(name)};
}

// Meant for modes that already failed S_ISREG, since a regular file would also fall through to the
// last text.
std::string_view file_kind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

// Checks the type twice: by name before the open, so that a device or FIFO seen there isn't opened
// at all, and on the descriptor afterwards, because the name may have changed in between. The mode
// matters only when the flags create the file.
std::expected<UniqueFd, std::string> open_regular(const EntryAt& at, const std::string& shown, int flags, mode_t mode) {
  auto not_a_file = [&](mode_t m) {
    if (S_ISLNK(m)) return std::unexpected(forbidden(shown));
    return std::unexpected(shown + " is " + std::string(file_kind(m)) + ", not a file");
  };
  struct stat st {};
  // A failed look is ignored, as the file may be about to be created; the open below reports any
  // real error.
  if (::fstatat(at.dir.get(), at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
    return not_a_file(st.st_mode);
  // O_NONBLOCK: should a FIFO take the file's place after the look above, the open still
  // returns at once and the check below refuses it.
  const int fd = ::openat(at.dir.get(), at.name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) {
    if (errno == ELOOP) return std::unexpected(forbidden(shown));
    // A non-blocking open of a FIFO for writing fails this way when nobody reads from it.
    if (errno == ENXIO) return std::unexpected(shown + " is a FIFO, not a file");
    return std::unexpected(failure("failed to open", shown, errno));
  }
  UniqueFd file(fd);
  if (::fstat(fd, &st) != 0) return std::unexpected(failure("failed to open", shown, errno));
  if (!S_ISREG(st.st_mode)) return not_a_file(st.st_mode);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return file;
}

// Deletes depth first, since a folder can be removed only once it is empty. A link is unlinked
// itself and its target left alone. The first failure stops the work, and what was removed by then
// stays removed. Each level of nesting keeps one descriptor open during the recursion.
std::expected<void, std::string> remove_tree(int dir, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return std::unexpected(failure("failed to remove", name, errno));
  if (S_ISDIR(st.st_mode)) {
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(failure("failed to remove", name, errno));
    // On success the listing owns the descriptor and closedir closes it; only the failure path
    // closes it by hand.
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
      ::close(fd);
      return std::unexpected(failure("failed to remove", name, errno));
    }
    // Names are collected first, so that nothing is deleted from the folder while it is being
    // listed.
    std::vector<std::string> children;
    while (const dirent* e = ::readdir(listing)) {
      const std::string child = e->d_name;
      if (child != "." && child != "..") children.push_back(child);
    }
    std::expected<void, std::string> result;
    for (const auto& child : children) {
      // Children are removed relative to the open folder, so renaming it meanwhile doesn't
      // redirect the deletion.
      result = remove_tree(::dirfd(listing), child);
      if (!result) break;
    }
    ::closedir(listing);
    if (!result) return result;
  }
  if (::unlinkat(dir, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0)
    return std::unexpected(failure("failed to remove", name, errno));
  return {};
}

// Reads from the descriptor's current position to the end and leaves closing it to the caller.
std::expected<std::string, std::string> read_all(int fd) {
  std::string data;
  char buf[1 << 16];
  for (;;) {
    const auto n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(std::string("failed to read: ") + std::strerror(errno));
    if (n == 0) return data;
    data.append(buf, static_cast<std::size_t>(n));
  }
}

// Reads at a given offset without moving the descriptor's own position. It may return less than
// asked: with 10 bytes in the file, offset 8 and room for 4, it gives 2, and a further call at
// offset 10 is an error.
std::expected<std::size_t, std::string> read_held_part(int fd, std::uint64_t offset, std::span<std::uint8_t> dest,
                                                     const std::string& shown) {
  // Answered early, because a zero-length pread returns 0 and would be taken for an early end
  // below.
  if (dest.empty()) return 0;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(failure("failed to read", shown, errno));
  // An open file reads on after its last name is gone; what it would send is no longer the user's file.
  if (st.st_nlink == 0) return std::unexpected(shown + " was removed while it was being read");
  for (;;) {
    const auto n = ::pread(fd, dest.data(), dest.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(failure("failed to read", shown, errno));
    if (n == 0) return std::unexpected(shown + " ended sooner than expected while it was being read");
    return static_cast<std::size_t>(n);
  }
}

}  // namespace framework
