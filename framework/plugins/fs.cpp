// File system: every path is resolved, checked against the window's scope, and the resolved path
// is what the operation uses. Blocking work runs on the pool.
#include "framework/plugin.hpp"
#include "framework/plugins/base64.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>

namespace framework {
namespace {

namespace stdfs = std::filesystem;
using Result = std::expected<Json, std::string>;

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

struct LineReader {
  std::mutex mutex;
  std::ifstream in;
};

std::string sys_error(std::string_view what, const stdfs::path& p) {
  return std::string(what) + " " + p.string() + ": " + std::strerror(errno);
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

class Fs {
 public:
  Fs(const CommandCall& call, const Admission& admission, PluginHost& host)
      : call_(call),
        host_(host),
        scope_(admission.scope.allow, admission.scope.deny,
               [&host](std::string_view v) { return scope_folder(host, v); }) {}

  // The checked, resolved form of a path argument. `entry`: the last part is not followed, for
  // operations on a link itself (lstat, remove, rename).
  std::expected<stdfs::path, std::string> checked(const Json& args, const char* key, bool entry = false) {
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
    if (!scope_.contains(*resolved, host_.picked_files(call_.window_label)))
      return std::unexpected("forbidden path: " + raw);
    return resolved;
  }

  Result run(const std::string& op, const Json& args) {
    if (op == "read_file" || op == "read_text_file") {
      auto p = checked(args, "path");
      if (!p) return std::unexpected(p.error());
      std::ifstream in(*p, std::ios::binary);
      if (!in) return std::unexpected(sys_error("failed to open", *p));
      std::string data((std::istreambuf_iterator<char>(in)), {});
      if (op == "read_text_file") return Json(std::move(data));
      return Json(base64_encode({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}));
    }
    if (op == "write_file" || op == "write_text_file") {
      auto p = checked(args, "path");
      if (!p) return std::unexpected(p.error());
      const auto* bytes = std::get_if<Bytes>(&call_.body);
      std::string text;
      if (!bytes) {
        if (!args.contains("data")) return std::unexpected("missing data argument");
        text = args["data"].is_string() ? args["data"].get<std::string>() : std::string();
      }
      int flags = O_WRONLY | O_CLOEXEC;
      flags |= args.value("append", false) ? O_APPEND : O_TRUNC;
      if (args.value("create", true)) flags |= O_CREAT;
      if (args.value("createNew", false)) flags |= O_CREAT | O_EXCL;
      const int fd = ::open(p->c_str(), flags, args.value("mode", 0644));
      if (fd < 0) return std::unexpected(sys_error("failed to open", *p));
      OpenFile file(fd);
      const char* data = bytes ? reinterpret_cast<const char*>(bytes->data()) : text.data();
      std::size_t left = bytes ? bytes->size() : text.size();
      while (left > 0) {
        const auto n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(sys_error("failed to write", *p));
        data += n;
        left -= static_cast<std::size_t>(n);
      }
      return Json();
    }
    if (op == "read_text_file_lines") {
      auto p = checked(args, "path");
      if (!p) return std::unexpected(p.error());
      auto reader = std::make_shared<LineReader>();
      reader->in.open(*p, std::ios::binary);
      if (!reader->in) return std::unexpected(sys_error("failed to open", *p));
      return host_.resources().add(call_.window_label, reader);
    }
    if (op == "read_text_file_lines_next") {
      auto reader = host_.resources().get<LineReader>(args.value("rid", -1), call_.window_label);
      if (!reader) return std::unexpected("resource not found");
      std::lock_guard lock(reader->mutex);
      std::string line;
      if (!std::getline(reader->in, line)) return Json::array({nullptr, true});
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return Json::array({line, false});
    }
    if (op == "open" || op == "create") {
      auto p = checked(args, "path");
      if (!p) return std::unexpected(p.error());
      int flags = O_CLOEXEC;
      int mode = 0644;
      if (op == "create") {
        flags |= O_RDWR | O_CREAT | O_TRUNC;
      } else {
        const Json o = args.value("options", Json::object());
        const bool read = o.value("read", false), write = o.value("write", false), append = o.value("append", false);
        flags |= (write || append) ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
        if (append) flags |= O_APPEND;
        if (o.value("truncate", false)) flags |= O_TRUNC;
        if (o.value("create", false)) flags |= O_CREAT;
        if (o.value("createNew", false)) flags |= O_CREAT | O_EXCL;
        mode = o.value("mode", 0644);
      }
      const int fd = ::open(p->c_str(), flags, mode);
      if (fd < 0) return std::unexpected(sys_error("failed to open", *p));
      return host_.resources().add(call_.window_label, std::make_shared<OpenFile>(fd));
    }
    if (op == "read" || op == "write" || op == "seek" || op == "ftruncate" || op == "fstat") {
      auto file = host_.resources().get<OpenFile>(args.value("rid", -1), call_.window_label);
      if (!file) return std::unexpected("resource not found");
      std::lock_guard lock(file->mutex);
      if (op == "read") {
        const auto len = args.value("len", 0u);
        std::vector<std::uint8_t> buf(std::min<std::size_t>(len, 64u << 20));
        ssize_t n;
        do n = ::read(file->fd, buf.data(), buf.size());
        while (n < 0 && errno == EINTR);
        if (n < 0) return std::unexpected(std::string("failed to read: ") + std::strerror(errno));
        return Json(base64_encode({buf.data(), static_cast<std::size_t>(n)}));
      }
      if (op == "write") {
        const auto* bytes = std::get_if<Bytes>(&call_.body);
        if (!bytes) return std::unexpected("fs.write takes a raw body");
        std::size_t done = 0;
        while (done < bytes->size()) {
          const auto n = ::write(file->fd, bytes->data() + done, bytes->size() - done);
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) return std::unexpected(std::string("failed to write: ") + std::strerror(errno));
          done += static_cast<std::size_t>(n);
        }
        return done;
      }
      if (op == "seek") {
        const int whence = args.value("whence", 0);
        if (whence < 0 || whence > 2) return std::unexpected("invalid seek mode");
        const auto pos = ::lseek(file->fd, args.value("offset", 0LL),
                                 whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END);
        if (pos < 0) return std::unexpected(std::string("failed to seek: ") + std::strerror(errno));
        return static_cast<std::int64_t>(pos);
      }
      if (op == "ftruncate") {
        if (::ftruncate(file->fd, args.value("len", 0LL)) != 0)
          return std::unexpected(std::string("failed to truncate: ") + std::strerror(errno));
        return Json();
      }
      struct stat st {};
      if (::fstat(file->fd, &st) != 0) return std::unexpected(std::string("failed to stat: ") + std::strerror(errno));
      return file_info(st, false);
    }
    if (op == "exists") {
      auto p = checked(args, "path");
      if (!p) return std::unexpected(p.error());
      struct stat st {};
      return ::stat(p->c_str(), &st) == 0;
    }
    if (op == "stat" || op == "lstat") {
      auto p = checked(args, "path", op == "lstat");
      if (!p) return std::unexpected(p.error());
      struct stat st {};
      if ((op == "stat" ? ::stat(p->c_str(), &st) : ::lstat(p->c_str(), &st)) != 0)
        return std::unexpected(sys_error("failed to get information about", *p));
      return file_info(st, S_ISLNK(st.st_mode));
    }
    if (op == "mkdir") {
      auto p = checked(args, "path");
      if (!p) return std::unexpected(p.error());
      std::error_code ec;
      if (args.value("recursive", false)) stdfs::create_directories(*p, ec);
      else if (!stdfs::create_directory(*p, ec) && !ec) ec = std::make_error_code(std::errc::file_exists);
      if (ec) return std::unexpected("failed to create the folder " + p->string() + ": " + ec.message());
      return Json();
    }
    if (op == "remove") {
      auto p = checked(args, "path", true);
      if (!p) return std::unexpected(p.error());
      std::error_code ec;
      if (args.value("recursive", false)) stdfs::remove_all(*p, ec);
      else if (!stdfs::remove(*p, ec) && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
      if (ec) return std::unexpected("failed to remove " + p->string() + ": " + ec.message());
      return Json();
    }
    if (op == "rename" || op == "copy_file") {
      auto from = checked(args, "from", op == "rename");
      if (!from) return std::unexpected(from.error());
      auto to = checked(args, "to", true);
      if (!to) return std::unexpected(to.error());
      std::error_code ec;
      if (op == "rename") stdfs::rename(*from, *to, ec);
      else stdfs::copy_file(*from, *to, stdfs::copy_options::overwrite_existing, ec);
      if (ec) return std::unexpected("failed to " + std::string(op == "rename" ? "rename " : "copy ") +
                                     from->string() + " to " + to->string() + ": " + ec.message());
      return Json();
    }
    if (op == "truncate") {
      auto p = checked(args, "path");
      if (!p) return std::unexpected(p.error());
      if (::truncate(p->c_str(), args.value("len", 0LL)) != 0) return std::unexpected(sys_error("failed to truncate", *p));
      return Json();
    }
    return std::unexpected("Command fs." + op + " not found");
  }

 private:
  const CommandCall& call_;
  PluginHost& host_;
  PathScope scope_;
};

}  // namespace

bool handle_fs(CommandCall& call, const Admission& admission, PluginHost& host) {
  auto args = call_args(call);
  if (!args) {
    call.responder->reject(args.error());
    return true;
  }
  auto responder = call.responder;
  host.app().pool().spawn(
      [call = std::move(call), admission, args = std::move(*args), &host]() mutable {
        Fs fs(call, admission, host);
        try {
          auto result = fs.run(admission.operation, args);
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
