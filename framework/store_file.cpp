/*
 * Keeps a store as one JSON object in a file and turns failures into texts that name the file.
 * Reading tells a file that could not be reached from one whose content is bad, which
 * StoreReadError carries to the caller. Writing makes the folders, replaces the file through a
 * synced temporary and a rename, and then does the same for the copy. The temporary's name ends in
 * the process id, and that digit suffix is what remove_store_temporaries looks for.
 */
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

std::expected<Json, StoreReadError> read_store_file(const std::filesystem::path& file) {
  auto unavailable = [&](const std::string& why) {
    return std::unexpected(StoreReadError{.unreadable = false, .text = "cannot read the store file " + file.string() + ": " + why});
  };
  auto unreadable = [&](const std::string& what) {
    return std::unexpected(StoreReadError{.unreadable = true, .text = "the store file " + file.string() + " " + what});
  };
  // Non-blocking: a FIFO in the file's place is refused below instead of waited on.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    // ENOENT also covers a missing folder on the way, so a first start reads as an empty object.
    if (errno == ENOENT) return Json::object();
    return unavailable(std::strerror(errno));
  }
  struct stat st {};
  // The kind is asked of the open descriptor, so it describes the very file that is read. A folder
  // opens for reading without an error and is refused by this check.
  if (::fstat(fd.get(), &st) != 0) return unavailable(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return unreadable("is " + std::string(file_kind(st.st_mode)) + ", not a file");
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  auto text = read_all(fd.get());
  if (!text) return unavailable(text.error());
  // With exceptions turned off, bad text gives a discarded value; an empty file is one such case
  // and counts as unreadable.
  Json value = Json::parse(*text, nullptr, false);
  if (value.is_discarded()) return unreadable("is not valid JSON");
  if (!value.is_object()) return unreadable("does not hold an object");
  if (json_deeper_than(value, k_max_json_depth))
    return unreadable("is nested deeper than " + std::to_string(k_max_json_depth) + " levels");
  return value;
}

std::filesystem::path store_copy_path(const std::filesystem::path& file) {
  auto copy = file;
  copy += ".copy";
  return copy;
}

void remove_store_temporaries(const std::filesystem::path& file) {
  std::error_code ec;
  for (const auto& of : {file, store_copy_path(file)}) {
    const std::string prefix = of.filename().string() + ".tmp";
    for (const auto& entry : std::filesystem::directory_iterator(of.parent_path(), ec)) {
      const std::string name = entry.path().filename().string();
      // The length test matters because all_of is true for an empty rest: "session.json.tmp" alone
      // stays, "session.json.tmp4242" goes and "session.json.tmpx" stays.
      if (name.size() > prefix.size() && name.starts_with(prefix) &&
          std::ranges::all_of(name.substr(prefix.size()), [](unsigned char c) { return std::isdigit(c); }))
        std::filesystem::remove(entry.path(), ec);
    }
  }
}

namespace {

std::expected<void, std::string> replace_durably(const std::filesystem::path& file, const std::string& text) {
  auto temp = file;
  temp += ".tmp" + std::to_string(::getpid());
  auto failed = [&](const std::string& what) {
    // The reason is taken before the temporary is removed, since the removal may change errno.
    const std::string why = std::strerror(errno);
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    return std::unexpected(what + " " + file.string() + ": " + why);
  };
  {
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, k_private_file_mode));
    if (!fd) return failed("cannot write the store file");
    for (std::size_t done = 0; done < text.size();) {
      const auto n = ::write(fd.get(), text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return failed("cannot write the store file");
      done += static_cast<std::size_t>(n);
    }
    // The bytes are on the disk before the name points at them.
    if (::fsync(fd.get()) != 0) return failed("cannot write the store file");
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) return failed("cannot replace the store file");
  // And the rename itself, which lives in the folder.
  UniqueFd dir(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // This does not go through failed: the temporary already has the file's name, so the new content
  // is in place even though an error is returned.
  if (!dir || ::fsync(dir.get()) != 0) return std::unexpected("cannot sync the folder of " + file.string() + ": " + std::strerror(errno));
  return {};
}

// The folder and those missing above it, made private as they are made.
std::expected<void, std::string> make_private_folders(const std::filesystem::path& folder) {
  std::filesystem::path at;
  for (const auto& part : folder) {
    // For "/a/b" this tries "/", "/a" and "/a/b"; those that exist answer EEXIST and keep the mode
    // they have.
    at /= part;
    if (::mkdir(at.c_str(), k_private_folder_mode) != 0 && errno != EEXIST)
      return std::unexpected("cannot create the folder " + at.string() + ": " + std::strerror(errno));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> write_store_file(const std::filesystem::path& file, const Json& object) {
  if (auto made = make_private_folders(file.parent_path()); !made) return made;
  const std::string text = format_store(object);
  // The copy is touched only after the file was replaced, so a failed save leaves the copy at the
  // last content that was saved.
  if (auto written = replace_durably(file, text); !written) return written;
  // The file holds the change; a copy that failed is only one change behind.
  (void)replace_durably(store_copy_path(file), text);
  return {};
}

}  // namespace framework
