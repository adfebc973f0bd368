// File system: every path is resolved and checked against the window's scope, then opened beneath
// its allowed folder (never again by name), so nothing the check did not see is followed.
// Blocking work runs on the pool. The operations on paths live here with the table of them all;
// what a page holds open by number is in fs_handles.cpp.
#include "framework/media_server.hpp"
#include "framework/op_table.hpp"
#include "framework/plugins/fs_call.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace framework {
namespace fs_plugin {

std::string sys_error(std::string_view what, const std::string& shown) {
  return std::string(what) + " " + shown + ": " + std::strerror(errno);
}

Json file_info(const struct stat& st, bool is_link) {
  auto ms = [](const timespec& t) { return static_cast<double>(t.tv_sec) * 1000.0 + t.tv_nsec / 1e6; };
  return {{"isFile", S_ISREG(st.st_mode)},
          {"isDirectory", S_ISDIR(st.st_mode)},
          {"isSymlink", is_link},
          {"size", static_cast<std::uint64_t>(st.st_size)},
          {"mtime", ms(st.st_mtim)},
          {"atime", ms(st.st_atim)},
          {"readonly", (st.st_mode & S_IWUSR) == 0},
          {"mode", st.st_mode & 07777}};
}

namespace {

// An append is all or nothing: a write cut short (a full disk) is taken back to the length the
// file had, so a retry of the same bytes never repeats a stretch and shifts what follows.
std::expected<void, std::string> append_whole(int fd, const char* data, std::size_t left) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(std::strerror(errno));
  while (left > 0) {
    const auto n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      (void)::ftruncate(fd, st.st_size);
      return std::unexpected(std::strerror(error));
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

// Appends the whole of one open file to another, all or nothing: a long take's audio joins its
// header without the page ever holding it. The kernel copies it where it can (no trip through
// this process, or a shared extent on a file system that has them), as cp does.
std::expected<void, std::string> append_file_to(int source, int dest) {
  struct stat st {};
  if (::fstat(dest, &st) != 0) return std::unexpected(std::strerror(errno));
  auto failed = [&](int error) -> std::expected<void, std::string> {
    (void)::ftruncate(dest, st.st_size);
    return std::unexpected(std::strerror(error));
  };
  loff_t at = st.st_size;
  for (;;) {
    const auto n = ::copy_file_range(source, nullptr, dest, &at, std::size_t{1} << 30, 0);
    if (n == 0) return {};
    if (n > 0) continue;
    if (errno == EINTR) continue;
    // Not between these two files (another file system on an older kernel, a special file): by hand.
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
    return failed(errno);
  }
  if (::lseek(dest, at, SEEK_SET) < 0) return failed(errno);
  std::vector<char> buf(1 << 20);
  for (;;) {
    auto n = ::read(source, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(errno);
    if (n == 0) return {};
    for (ssize_t done = 0; done < n;) {
      const auto w = ::write(dest, buf.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return failed(errno);
      done += w;
    }
  }
}

// `sync`: what a call wrote is on the disk, not only in the kernel's cache, before it answers, so
// a power cut right after cannot take back what the page was told is done. A file's data goes
// with fdatasync; a name made, replaced or moved in a folder with an fsync of that folder.
bool sync_asked(const Json& args) { return args.value("sync", false); }

std::expected<void, std::string> sync_data(int fd) {
  if (::fdatasync(fd) != 0) return std::unexpected(std::strerror(errno));
  return {};
}

// `dir` may be an O_PATH descriptor, which cannot be synced itself: the folder is opened through it.
std::expected<void, std::string> sync_folder(int dir) {
  UniqueFd folder(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder || ::fsync(folder.get()) != 0) return std::unexpected(std::strerror(errno));
  return {};
}

bool entry_exists(const EntryAt& at) {
  struct stat st {};
  return ::fstatat(at.dir.get(), at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// After a write to `fd`, the file at `at`: its data, and its name when this call made it.
std::expected<void, std::string> sync_written(int fd, const EntryAt& at, bool made) {
  if (auto data = sync_data(fd); !data) return data;
  return made ? sync_folder(at.dir.get()) : std::expected<void, std::string>{};
}

}  // namespace

FsCall::FsCall(const CommandCall& call, const Admission& admission, PluginHost& host)
    : call_(call),
      host_(host),
      scope_(admission.scope.allow, admission.scope.deny, [&host](std::string_view v) { return scope_folder(host, v); }) {}

std::expected<ConfinedPath, std::string> FsCall::checked(const Json& args, const char* key, bool entry) {
  namespace stdfs = std::filesystem;
  if (!args.contains(key) || !args[key].is_string()) return std::unexpected(std::string("missing path argument ") + key);
  const std::string raw = args[key];
  std::error_code ec;
  const auto cwd = stdfs::current_path(ec);
  std::expected<stdfs::path, std::string> resolved;
  const stdfs::path given(raw);
  const auto name = given.filename();
  if (entry && !name.empty() && name != "." && name != "..") {
    auto parent = resolve_path(given.parent_path().empty() ? "." : given.parent_path().string(), cwd);
    if (parent) resolved = *parent / name;
    else resolved = std::unexpected(parent.error());
  } else {
    resolved = resolve_path(raw, cwd);
  }
  if (!resolved) return std::unexpected(resolved.error() + ": " + raw);
  auto confined = scope_.locate(*resolved, host_.picked_files(call_.window_label));
  if (!confined) return std::unexpected("forbidden path: " + raw);
  confined->shown = raw;
  return *confined;
}

std::expected<std::pair<EntryAt, std::string>, std::string> FsCall::entry_at(const Json& args, const char* key, bool entry,
                                                                            bool make_parents) {
  auto p = checked(args, key, entry);
  if (!p) return std::unexpected(p.error());
  auto at = open_entry_parent(*p, make_parents);
  if (!at) return std::unexpected(at.error());
  return std::pair{std::move(*at), p->shown};
}

namespace {

// The regular file a path argument names, opened beneath its allowed folder, and the path as the
// page gave it.
std::expected<std::pair<UniqueFd, std::string>, std::string> open_path(FsCall& fs, const Json& args, int flags) {
  auto at = fs.entry_at(args, "path");
  if (!at) return std::unexpected(at.error());
  auto fd = open_regular(at->first, at->second, flags);
  if (!fd) return std::unexpected(fd.error());
  return std::pair{std::move(*fd), at->second};
}

// Read as the page takes it: a long recording is never whole in the shell's memory.
Result read_file(FsCall& fs, const Json& args) {
  auto file = open_path(fs, args, O_RDONLY);
  if (!file) return std::unexpected(file.error());
  auto bytes = file_answer(std::move(file->first), file->second);
  if (!bytes) return std::unexpected(bytes.error());
  fs.call().responder->resolve_bytes(std::move(*bytes));
  return Json();  // answered
}

Result read_text_file(FsCall& fs, const Json& args) {
  auto file = open_path(fs, args, O_RDONLY);
  if (!file) return std::unexpected(file.error());
  auto data = read_all(file->first.get());
  if (!data) return std::unexpected(data.error());
  return Json(std::move(*data));
}

// A long recording plays from disk: the page holds an address, never the file.
Result media_url(FsCall& fs, const Json& args) {
  auto path = fs.checked(args, "path");
  if (!path) return std::unexpected(path.error());
  auto at = open_entry_parent(*path);
  if (!at) return std::unexpected(at.error());
  if (auto fd = open_regular(*at, path->shown, O_RDONLY); !fd) return std::unexpected(fd.error());
  auto url = publish_media(fs.call().window_label, std::move(*path));
  if (!url) return std::unexpected(url.error());
  return Json(std::move(*url));
}

// The bytes come as the call's raw body, or as the text of its "data" argument.
Result write_file(FsCall& fs, const Json& args) {
  auto at = fs.entry_at(args, "path");
  if (!at) return std::unexpected(at.error());
  const auto* bytes = std::get_if<Bytes>(&fs.call().body);
  std::string text;
  if (!bytes) {
    if (!args.contains("data")) return std::unexpected("missing data argument");
    text = args["data"].is_string() ? args["data"].get<std::string>() : std::string();
  }
  int flags = O_WRONLY;
  flags |= args.value("append", false) ? O_APPEND : O_TRUNC;
  if (args.value("create", true)) flags |= O_CREAT;
  if (args.value("createNew", false)) flags |= O_CREAT | O_EXCL;
  const bool sync = sync_asked(args);
  const bool made = sync && !entry_exists(at->first);
  auto fd = open_regular(at->first, at->second, flags, args.value("mode", k_private_file_mode));
  if (!fd) return std::unexpected(fd.error());
  const char* data = bytes ? reinterpret_cast<const char*>(bytes->data()) : text.data();
  std::size_t left = bytes ? bytes->size() : text.size();
  if (args.value("append", false)) {
    if (auto appended = append_whole(fd->get(), data, left); !appended)
      return std::unexpected("failed to write " + at->second + ": " + appended.error());
  } else {
    while (left > 0) {
      const auto n = ::write(fd->get(), data, left);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(sys_error("failed to write", at->second));
      data += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  if (sync) {
    if (auto synced = sync_written(fd->get(), at->first, made); !synced)
      return std::unexpected("failed to sync " + at->second + ": " + synced.error());
  }
  return Json();
}

Result exists(FsCall& fs, const Json& args) {
  auto p = fs.checked(args, "path");
  if (!p) return std::unexpected(p.error());
  auto at = open_entry_parent(*p);
  if (!at) return false;  // no folder on the way (or it changed): nothing is there
  struct stat st {};
  return ::fstatat(at->dir.get(), at->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// `link`: about the entry itself, a link included (lstat).
Result stat_entry(FsCall& fs, const Json& args, bool link) {
  auto at = fs.entry_at(args, "path", link);
  if (!at) return std::unexpected(at.error());
  struct stat st {};
  if (::fstatat(at->first.dir.get(), at->first.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return std::unexpected(sys_error("failed to get information about", at->second));
  // The check followed every link of the path; one found now was put there since.
  if (!link && S_ISLNK(st.st_mode)) return std::unexpected("forbidden path: " + at->second);
  return file_info(st, S_ISLNK(st.st_mode));
}

Result make_folder(FsCall& fs, const Json& args) {
  const bool recursive = args.value("recursive", false);
  auto at = fs.entry_at(args, "path", false, recursive);
  if (!at) return std::unexpected(at.error());
  if (::mkdirat(at->first.dir.get(), at->first.name.c_str(), args.value("mode", k_private_folder_mode)) != 0) {
    struct stat st {};
    const bool folder_there = errno == EEXIST &&
                              ::fstatat(at->first.dir.get(), at->first.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                              S_ISDIR(st.st_mode);
    if (!(recursive && folder_there)) return std::unexpected(sys_error("failed to create the folder", at->second));
  }
  // Each folder on the way may be one this call made: every parent's entry is synced, from the
  // folder's own up to the allowed folder (a file system that logs each folder apart keeps a
  // new folder's name only in its parent).
  if (sync_asked(args)) {
    auto path = fs.checked(args, "path");
    if (!path) return std::unexpected(path.error());
    for (auto prefix = *path; !prefix.parts.empty(); prefix.parts.pop_back()) {
      auto parent = open_entry_parent(prefix);
      auto synced = parent ? sync_folder(parent->dir.get()) : std::unexpected(parent.error());
      if (!synced) return std::unexpected("failed to sync the folder of " + at->second + ": " + synced.error());
    }
  }
  return Json();
}

Result remove_entry(FsCall& fs, const Json& args) {
  auto at = fs.entry_at(args, "path", true);
  if (!at) return std::unexpected(at.error());
  const int dir = at->first.dir.get();
  const char* name = at->first.name.c_str();
  if (args.value("recursive", false)) {
    struct stat st {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) return Json();  // nothing to remove
    if (auto removed = remove_tree(dir, at->first.name); !removed) return std::unexpected(removed.error());
    return Json();
  }
  if (::unlinkat(dir, name, 0) != 0 && !(errno == EISDIR && ::unlinkat(dir, name, AT_REMOVEDIR) == 0))
    return std::unexpected(sys_error("failed to remove", at->second));
  return Json();
}

Result rename_entry(FsCall& fs, const Json& args) {
  auto from = fs.entry_at(args, "from", true);
  if (!from) return std::unexpected(from.error());
  auto to = fs.entry_at(args, "to", true);
  if (!to) return std::unexpected(to.error());
  if (::renameat(from->first.dir.get(), from->first.name.c_str(), to->first.dir.get(), to->first.name.c_str()) != 0)
    return std::unexpected("failed to rename " + from->second + " to " + to->second + ": " + std::strerror(errno));
  if (sync_asked(args)) {
    struct stat a {}, b {};
    const bool one_folder = ::fstat(from->first.dir.get(), &a) == 0 && ::fstat(to->first.dir.get(), &b) == 0 &&
                            a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    auto synced = sync_folder(to->first.dir.get());
    if (synced && !one_folder) synced = sync_folder(from->first.dir.get());
    if (!synced) return std::unexpected("failed to sync the rename of " + from->second + " to " + to->second + ": " + synced.error());
  }
  return Json();
}

Result copy_file(FsCall& fs, const Json& args) {
  auto from = fs.entry_at(args, "from");
  if (!from) return std::unexpected(from.error());
  auto to = fs.entry_at(args, "to", true);
  if (!to) return std::unexpected(to.error());
  auto source = open_regular(from->first, from->second, O_RDONLY);
  if (!source) return std::unexpected(source.error());
  struct stat src {};
  ::fstat(source->get(), &src);
  const bool sync = sync_asked(args);
  const bool made = sync && !entry_exists(to->first);
  // Not truncated at the open: a copy onto itself must not empty the source first.
  auto dest = open_regular(to->first, to->second, O_WRONLY | O_CREAT);
  if (!dest) return std::unexpected(dest.error());
  struct stat dst {};
  ::fstat(dest->get(), &dst);
  auto copy_failed = [&] {
    return std::unexpected("failed to copy " + from->second + " to " + to->second + ": " + std::strerror(errno));
  };
  if (src.st_dev == dst.st_dev && src.st_ino == dst.st_ino) {
    errno = EEXIST;
    return copy_failed();
  }
  if (::ftruncate(dest->get(), 0) != 0) return copy_failed();
  char buf[1 << 16];
  for (;;) {
    auto n = ::read(source->get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return copy_failed();
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const auto w = ::write(dest->get(), buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return copy_failed();
      done += w;
    }
  }
  if (sync) {
    if (auto synced = sync_written(dest->get(), to->first, made); !synced)
      return std::unexpected("failed to sync " + to->second + ": " + synced.error());
  }
  return Json();
}

Result append_file(FsCall& fs, const Json& args) {
  auto from = fs.entry_at(args, "from");
  if (!from) return std::unexpected(from.error());
  auto to = fs.entry_at(args, "to");
  if (!to) return std::unexpected(to.error());
  auto source = open_regular(from->first, from->second, O_RDONLY);
  if (!source) return std::unexpected(source.error());
  // Not O_APPEND: the kernel's copy writes at an offset, which an append-only file refuses.
  auto dest = open_regular(to->first, to->second, O_WRONLY);
  if (!dest) return std::unexpected(dest.error());
  struct stat src {}, dst {};
  ::fstat(source->get(), &src);
  ::fstat(dest->get(), &dst);
  if (src.st_dev == dst.st_dev && src.st_ino == dst.st_ino)
    return std::unexpected("cannot append " + from->second + " to itself");
  if (auto appended = append_file_to(source->get(), dest->get()); !appended)
    return std::unexpected("failed to append " + from->second + " to " + to->second + ": " + appended.error());
  if (sync_asked(args)) {
    if (auto synced = sync_data(dest->get()); !synced)
      return std::unexpected("failed to sync " + to->second + ": " + synced.error());
  }
  return Json();
}

Result truncate_file(FsCall& fs, const Json& args) {
  auto file = open_path(fs, args, O_WRONLY);
  if (!file) return std::unexpected(file.error());
  if (::ftruncate(file->first.get(), args.value("len", 0LL)) != 0)
    return std::unexpected(sys_error("failed to truncate", file->second));
  return Json();
}

constexpr Op<FsOp> k_ops[] = {
    {"read_file", read_file},
    {"read_text_file", read_text_file},
    {"media_url", media_url},
    {"write_file", write_file},
    {"write_text_file", write_file},
    {"read_text_file_lines", open_lines},
    {"read_text_file_lines_next", next_line},
    {"open", open_file},
    {"create", create_file},
    {"read", read_held},
    {"write", write_held},
    {"seek", seek_held},
    {"ftruncate", truncate_held},
    {"fstat", stat_held},
    {"lock", lock_file},
    {"unlock", unlock_file},
    {"exists", exists},
    {"stat", [](FsCall& fs, const Json& args) { return stat_entry(fs, args, false); }},
    {"lstat", [](FsCall& fs, const Json& args) { return stat_entry(fs, args, true); }},
    {"mkdir", make_folder},
    {"remove", remove_entry},
    {"rename", rename_entry},
    {"copy_file", copy_file},
    {"append_file", append_file},
    {"truncate", truncate_file},
};

Result run(FsCall& fs, const std::string& op, const Json& args) {
  const FsOp* handler = find_op(k_ops, op);
  if (!handler) return std::unexpected("Command fs." + op + " not found");
  return (*handler)(fs, args);
}

}  // namespace
}  // namespace fs_plugin

bool handle_fs(CommandCall& call, const Admission& admission, PluginHost& host) {
  auto args = call_args(call);
  if (!args) {
    call.responder->reject(args.error());
    return true;
  }
  auto responder = call.responder;
  host.app().pool().spawn(
      [call = std::move(call), admission, args = std::move(*args), &host]() mutable {
        fs_plugin::FsCall fs(call, admission, host);
        try {
          auto result = fs_plugin::run(fs, admission.operation, args);
          if (result) call.responder->resolve(std::move(*result));
          else call.responder->reject(result.error());
        } catch (const std::exception& e) {
          call.responder->reject("fs." + admission.operation + " failed: " + e.what());
        }
      },
      [responder](std::string why) { responder->reject(std::move(why)); });
  return true;
}

}  // namespace framework
