// The key-value store's file format: one JSON object, pretty-printed with two spaces. Plain C++.
#pragma once

#include "framework/command.hpp"

#include <expected>
#include <filesystem>
#include <string>

namespace framework {

[[nodiscard]] std::string format_store(const Json& object);

// Why a store file could not be read. Only `unreadable` says the file itself is bad: a file that
// could not be opened or read just now (no descriptor left, an I/O error) may be sound.
struct StoreReadError {
  bool unreadable = false;
  std::string text;
};

// A missing file is an empty object; a file that is not a JSON object (or not a file, or nested
// deeper than k_max_json_depth) is an error, so the page never overwrites a settings file it
// could not read.
[[nodiscard]] std::expected<Json, StoreReadError> read_store_file(const std::filesystem::path& file);
// Removes what saves that were cut short left beside the file (its temporary siblings). For the
// first open in a process, before anything saves.
void remove_store_temporaries(const std::filesystem::path& file);
// Writes a sibling temporary file, syncs it and renames it over the old one, then syncs the
// folder, so neither a crash nor a power loss leaves half a file or an empty one; makes the
// folder when missing. The same object is then kept as the file's copy (store_copy_path), for
// the day the file itself is found unreadable.
[[nodiscard]] std::expected<void, std::string> write_store_file(const std::filesystem::path& file,
                                                                const Json& object);
[[nodiscard]] std::filesystem::path store_copy_path(const std::filesystem::path& file);

}  // namespace framework
