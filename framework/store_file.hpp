// The key-value store's file format: one JSON object, pretty-printed with two spaces. Plain C++.
#pragma once

#include "framework/command.hpp"

#include <expected>
#include <filesystem>
#include <string>

namespace framework {

[[nodiscard]] std::string format_store(const Json& object);
// A missing file is an empty object; a file that is not a JSON object (or not a file, or nested
// deeper than k_max_json_depth) is an error, so the page never overwrites a settings file it
// could not read.
[[nodiscard]] std::expected<Json, std::string> read_store_file(const std::filesystem::path& file);
// Removes what saves that were cut short left beside the file (its temporary siblings). For the
// first open in a process, before anything saves.
void remove_store_temporaries(const std::filesystem::path& file);
// Writes a sibling temporary file and renames it over the old one, so a crash never leaves half
// a file; makes the folder when missing.
[[nodiscard]] std::expected<void, std::string> write_store_file(const std::filesystem::path& file,
                                                                const Json& object);

}  // namespace framework
