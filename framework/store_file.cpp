#include "framework/store_file.hpp"

#include "framework/confined_fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace framework {

std::string format_store(const Json& object) { return object.dump(2); }

std::expected<Json, std::string> read_store_file(const std::filesystem::path& file) {
  // Non-blocking: a FIFO in the file's place is refused below instead of waited on.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return Json::object();
    return std::unexpected("cannot read the store file " + file.string() + ": " + std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0)
    return std::unexpected("cannot read the store file " + file.string() + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode))
    return std::unexpected("the store file " + file.string() + " is " + std::string(file_kind(st.st_mode)) + ", not a file");
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  auto text = read_all(fd.get());
  if (!text) return std::unexpected("cannot read the store file " + file.string() + ": " + text.error());
  Json value = Json::parse(*text, nullptr, false);
  if (value.is_discarded()) return std::unexpected("the store file " + file.string() + " is not valid JSON");
  if (!value.is_object()) return std::unexpected("the store file " + file.string() + " does not hold an object");
  if (json_deeper_than(value, k_max_json_depth))
    return std::unexpected("the store file " + file.string() + " is nested deeper than " +
                           std::to_string(k_max_json_depth) + " levels");
  return value;
}

void remove_store_temporaries(const std::filesystem::path& file) {
  std::error_code ec;
  const std::string prefix = file.filename().string() + ".tmp";
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > prefix.size() && name.starts_with(prefix) &&
        std::ranges::all_of(name.substr(prefix.size()), [](unsigned char c) { return std::isdigit(c); }))
      std::filesystem::remove(entry.path(), ec);
  }
}

std::expected<void, std::string> write_store_file(const std::filesystem::path& file, const Json& object) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return std::unexpected("cannot create the folder " + file.parent_path().string() + ": " + ec.message());
  auto temp = file;
  temp += ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected("cannot write the store file " + file.string() + ": " + std::strerror(errno));
    out << format_store(object);
    out.flush();
    if (!out) {
      std::filesystem::remove(temp, ec);
      return std::unexpected("cannot write the store file " + file.string());
    }
  }
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return std::unexpected("cannot replace the store file " + file.string());
  }
  return {};
}

}  // namespace framework
