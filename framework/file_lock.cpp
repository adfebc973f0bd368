#include "framework/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace framework {

void FileLock::release_and_remove() {
  if (!fd_) return;
  (void)::unlinkat(at_.dir.get(), at_.name.c_str(), 0);
  fd_ = UniqueFd();
}

std::expected<std::optional<FileLock>, std::string> try_lock_file(EntryAt at, const std::string& shown) {
  // Each turn follows an owner that removed the file between this open and this lock; a name
  // that changes under every turn is given up on rather than chased.
  for (int turn = 0; turn < 16; ++turn) {
    // Written to, not only read: where flock is carried by byte-range locks (NFS), an exclusive
    // lock needs a descriptor open for writing.
    auto fd = open_regular(at, shown, O_RDWR | O_CREAT);
    if (!fd) return std::unexpected(fd.error());
    int taken;
    do taken = ::flock(fd->get(), LOCK_EX | LOCK_NB);
    while (taken != 0 && errno == EINTR);
    if (taken != 0) {
      if (errno == EWOULDBLOCK) return std::optional<FileLock>();
      return std::unexpected("failed to lock " + shown + ": " + std::strerror(errno));
    }
    struct stat held {}, named {};
    if (::fstat(fd->get(), &held) != 0) return std::unexpected("failed to lock " + shown + ": " + std::strerror(errno));
    if (::fstatat(at.dir.get(), at.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino)
      return std::optional<FileLock>(FileLock(std::move(at), std::move(*fd)));
  }
  return std::unexpected("failed to lock " + shown + ": the file keeps being replaced");
}

}  // namespace framework
