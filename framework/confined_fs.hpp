// File operations confined to the allowed folders at the moment of use: after the scope check,
// every path is opened beneath a descriptor of its allowed folder and never again by name, so a
// link at the destination, or one swapped in after the check, cannot lead out. Plain C++ (Linux).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace framework {

// What the program creates for the user holds secrets (the sealed session token, recordings,
// transcripts): files only the user can read, in folders only the user can open.
inline constexpr mode_t k_private_file_mode = 0600;
inline constexpr mode_t k_private_folder_mode = 0700;

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A path the scope admitted: its allowed folder and the entry's parts below it (resolved, so no
// link, "." or ".." among them).
struct ConfinedPath {
  std::filesystem::path root;
  std::vector<std::string> parts;  // empty: the folder itself
  std::string shown;               // as the page gave it, for error texts
};

// The folder that holds the entry, opened beneath the root without following any link, and the
// entry's name in it. `make_parents` creates missing folders on the way (private ones).
struct EntryAt {
  UniqueFd dir;
  std::string name;
};
[[nodiscard]] std::expected<EntryAt, std::string> open_entry_parent(const ConfinedPath& path, bool make_parents = false);

// What a file is, for error texts: "a folder", "a FIFO", "a device", "a socket", "a symbolic link".
[[nodiscard]] std::string_view file_kind(mode_t mode);

// Opens the entry as a regular file: never through a link, never waiting on a FIFO. Anything
// else is refused at once, saying what it is. `flags` are open(2) flags (O_CREAT creates).
[[nodiscard]] std::expected<UniqueFd, std::string> open_regular(const EntryAt& at, const std::string& shown, int flags,
                                                              mode_t mode = k_private_file_mode);

// A folder and everything in it, links removed and never followed.
[[nodiscard]] std::expected<void, std::string> remove_tree(int dir, const std::string& name);

// Tests only: walk the path part by part as on kernels without openat2.
void use_part_by_part_walk(bool on);

// The whole of an open file.
[[nodiscard]] std::expected<std::string, std::string> read_all(int fd);

// Some bytes of an open file at `offset`, for a reader that knows the file holds at least
// `dest.size()` more: a file removed or cut short since it was opened is an error, never a short
// or silent end. `shown` names the file in error texts.
[[nodiscard]] std::expected<std::size_t, std::string> read_held_part(int fd, std::uint64_t offset, std::span<std::uint8_t> dest,
                                                                   const std::string& shown);

}  // namespace framework
