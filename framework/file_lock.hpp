// One owner for what two programs on one home may both reach (a take's journal, when the home is
// shared by two computers or two sessions): an advisory lock (flock) on a file in its folder,
// held for as long as its descriptor is open. A process that ends, or a page whose held objects
// go, lets the lock go with no step of its own. Plain C++ (Linux).
#pragma once

#include "framework/confined_fs.hpp"

#include <expected>
#include <optional>
#include <string>

namespace framework {

class FileLock {
 public:
  FileLock(EntryAt at, UniqueFd fd) : at_(std::move(at)), fd_(std::move(fd)) {}
  FileLock(FileLock&&) = default;
  FileLock& operator=(FileLock&&) = default;
  // Lets go of the lock and leaves the file for the next owner.
  ~FileLock() = default;

  // The owner is done: the file goes while it is still held, then the lock. A taker that opened
  // the file before it went finds, once it holds it, that the name no longer leads there, and
  // takes what is there now instead (see try_lock_file).
  void release_and_remove();

 private:
  EntryAt at_;
  UniqueFd fd_;
};

// Takes the lock on the file `at` names (made, private, when missing) without waiting. None when
// another open of it holds the lock: another process, or another holder in this one. `shown`
// names the file in error texts.
[[nodiscard]] std::expected<std::optional<FileLock>, std::string> try_lock_file(EntryAt at, const std::string& shown);

}  // namespace framework
