// Files a page holds open by number: an open file it reads, writes and seeks in, a text file it
// reads line by line, and a lock it holds. Each belongs to the window that opened it; one
// operation at a time runs on it.
#include "framework/file_lock.hpp"
#include "framework/plugins/fs_call.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace framework::fs_plugin {
namespace {

// Opens files on behalf of a page and gives it numbers to use them by, then serves the later calls
// that name those numbers. An opening operation checks the path, opens the file beneath its
// allowed folder and adds a shared object to the host's resources under the calling window's
// label. Later calls look the object up by number, type and window, and take its mutex before
// touching the descriptor, stream or lock inside. The descriptor or stream closes with the last
// reference to its object.
struct OpenFile {
  explicit OpenFile(int f) : fd(f) {}
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  std::mutex mutex;  // one operation at a time on the position
  int fd;
};

// Kept apart from OpenFile because a stdio stream reads ahead: the descriptor's own position may
// already be past the last line handed out.
struct LineReader {
  LineReader() = default;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader() {
    if (file) std::fclose(file);
  }
  std::mutex mutex;  // one line at a time
  std::FILE* file = nullptr;
};

struct HeldLock {
  explicit HeldLock(FileLock l) : lock(std::move(l)) {}
  std::mutex mutex;  // one release at a time
  // Emptied by unlock_file, so a second release that was waiting on the mutex finds nothing left
  // to do.
  std::optional<FileLock> lock;
};

// Ownership of the descriptor passes from the opener's result to the OpenFile, whose destructor
// closes it. The answer is the resource number the page passes back as `rid`.
Result hold_open(FsCall& fs, const std::pair<EntryAt, std::string>& at, int flags, mode_t mode) {
  auto fd = open_regular(at.first, at.second, flags, mode);
  if (!fd) return std::unexpected(fd.error());
  return fs.host().resources().add(fs.call().window_label, std::make_shared<OpenFile>(fd->release()));
}

// The open file the call names, held for the one operation `op`.
template <class Fn>
Result with_open_file(FsCall& fs, const Json& args, Fn op) {
  // The shared pointer keeps the descriptor open until `op` ends, even if the resource is removed
  // meanwhile.
  auto file = fs.host().resources().get<OpenFile>(args.value("rid", -1), fs.call().window_label);
  if (!file) return std::unexpected("resource not found");
  std::lock_guard lock(file->mutex);
  return op(*file);
}

}  // namespace

Result open_file(FsCall& fs, const Json& args) {
  auto at = fs.entry_at(args, "path");
  if (!at) return std::unexpected(at.error());
  int flags = 0;
  const Json o = args.value("options", Json::object());
  const bool read = o.value("read", false), write = o.value("write", false), append = o.value("append", false);
  // Append implies writing: read with append gives O_RDWR | O_APPEND, append alone O_WRONLY |
  // O_APPEND. With none of the three set, the file opens read-only.
  flags |= (write || append) ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
  if (append) flags |= O_APPEND;
  if (o.value("truncate", false)) flags |= O_TRUNC;
  if (o.value("create", false)) flags |= O_CREAT;
  // O_EXCL makes the open fail when the name already exists, so createNew never opens an existing
  // file.
  if (o.value("createNew", false)) flags |= O_CREAT | O_EXCL;
  const mode_t mode = o.value("mode", k_private_file_mode);
  return hold_open(fs, *at, flags, mode);
}

// An existing file is emptied rather than refused; the handle can both read and write.
Result create_file(FsCall& fs, const Json& args) {
  auto at = fs.entry_at(args, "path");
  if (!at) return std::unexpected(at.error());
  return hold_open(fs, *at, O_RDWR | O_CREAT | O_TRUNC, k_private_file_mode);
}

Result read_held(FsCall& fs, const Json& args) {
  return with_open_file(fs, args, [&](OpenFile& file) -> Result {
    const auto len = args.value("len", 0u);
    // The page picks `len`, so one call allocates at most 64 MiB. The answer may be shorter than
    // asked: with 30 bytes left, a `len` of 100 yields 30, and the next read yields none, which
    // marks the end.
    std::vector<std::uint8_t> buf(std::min<std::size_t>(len, 64u << 20));
    ssize_t n;
    do n = ::read(file.fd, buf.data(), buf.size());
    while (n < 0 && errno == EINTR);
    if (n < 0) return std::unexpected(std::string("failed to read: ") + std::strerror(errno));
    buf.resize(static_cast<std::size_t>(n));
    fs.call().responder->resolve_bytes(ByteAnswer::of(std::move(buf)));
    return Json();  // answered
  });
}

Result write_held(FsCall& fs, const Json& args) {
  return with_open_file(fs, args, [&](OpenFile& file) -> Result {
    const auto* bytes = std::get_if<Bytes>(&fs.call().body);
    if (!bytes) return std::unexpected("fs.write takes a raw body");
    std::size_t done = 0;
    // write may take only part of the data: if it takes 6 of 10 bytes, the next round sends the
    // remaining 4 from offset 6. An empty body skips the loop and answers 0.
    while (done < bytes->size()) {
      const auto n = ::write(file.fd, bytes->data() + done, bytes->size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(std::string("failed to write: ") + std::strerror(errno));
      done += static_cast<std::size_t>(n);
    }
    return done;
  });
}

Result seek_held(FsCall& fs, const Json& args) {
  return with_open_file(fs, args, [&](OpenFile& file) -> Result {
    const int whence = args.value("whence", 0);
    // Checked first because the mapping below would turn any other number into SEEK_END.
    if (whence < 0 || whence > 2) return std::unexpected("invalid seek mode");
    const auto pos = ::lseek(file.fd, args.value("offset", 0LL), whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END);
    if (pos < 0) return std::unexpected(std::string("failed to seek: ") + std::strerror(errno));
    // The new position counts from the start of the file, so whence 1 with offset 0 reports the
    // position without moving it.
    return static_cast<std::int64_t>(pos);
  });
}

Result truncate_held(FsCall& fs, const Json& args) {
  return with_open_file(fs, args, [&](OpenFile& file) -> Result {
    // The file position stays where it was; growing the file fills the new part with zeros.
    if (::ftruncate(file.fd, args.value("len", 0LL)) != 0)
      return std::unexpected(std::string("failed to truncate: ") + std::strerror(errno));
    return Json();
  });
}

Result stat_held(FsCall& fs, const Json& args) {
  return with_open_file(fs, args, [](OpenFile& file) -> Result {
    struct stat st {};
    // Asks the descriptor, not the path, so the answer describes the opened file even after a
    // rename.
    if (::fstat(file.fd, &st) != 0) return std::unexpected(std::string("failed to stat: ") + std::strerror(errno));
    return file_info(st, false);
  });
}

Result open_lines(FsCall& fs, const Json& args) {
  auto at = fs.entry_at(args, "path");
  if (!at) return std::unexpected(at.error());
  auto fd = open_regular(at->first, at->second, O_RDONLY);
  if (!fd) return std::unexpected(fd.error());
  auto reader = std::make_shared<LineReader>();
  // On failure fdopen leaves the descriptor alone and `fd` still closes it. On success `fd` must
  // let go, or the descriptor would be closed twice.
  reader->file = ::fdopen(fd->get(), "rb");
  if (!reader->file) return std::unexpected(sys_error("failed to open", at->second));
  (void)fd->release();  // the stream owns it now
  return fs.host().resources().add(fs.call().window_label, reader);
}

Result next_line(FsCall& fs, const Json& args) {
  auto reader = fs.host().resources().get<LineReader>(args.value("rid", -1), fs.call().window_label);
  if (!reader) return std::unexpected("resource not found");
  std::lock_guard lock(reader->mutex);
  char* buf = nullptr;
  std::size_t cap = 0;
  const auto n = ::getline(&buf, &cap, reader->file);
  // Built from the returned length, so zero bytes inside a line survive.
  std::string line = n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
  // getline may allocate the buffer even when it fails, so it is freed before either return.
  std::free(buf);
  if (n < 0) return Json::array({nullptr, true});
  // The newline goes first, then a carriage return before it: "ab\r\n" becomes "ab". An empty line
  // answers ["", false], distinct from the end's [null, true].
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return Json::array({line, false});
}

// Answers null when another holder has the lock (another program on the same home, or another
// hold in this one); the page's hold ends with fs.unlock, or when its page goes.
Result lock_file(FsCall& fs, const Json& args) {
  auto at = fs.entry_at(args, "path");
  if (!at) return std::unexpected(at.error());
  auto lock = try_lock_file(std::move(at->first), at->second);
  if (!lock) return std::unexpected(lock.error());
  // An error was returned above; an empty optional here means the lock is taken, which is an
  // answer and not a failure.
  if (!*lock) return Json();
  return fs.host().resources().add(fs.call().window_label, std::make_shared<HeldLock>(std::move(**lock)));
}

// The holder is done: its lock file goes with the lock.
Result unlock_file(FsCall& fs, const Json& args) {
  const int rid = args.value("rid", -1);
  auto held = fs.host().resources().get<HeldLock>(rid, fs.call().window_label);
  if (!held) return std::unexpected("resource not found");
  {
    // Of two simultaneous unlocks, one removes the lock file and the other finds `lock` empty, so
    // a file created since by a new holder is not removed.
    std::lock_guard lock(held->mutex);
    if (held->lock) held->lock->release_and_remove();
    held->lock.reset();
  }
  fs.host().resources().remove(rid, fs.call().window_label);
  return Json();
}

}  // namespace framework::fs_plugin
