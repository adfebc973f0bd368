// The file dialogs' plain parts: filter patterns, the folder a dialog opens in and the names a
// save-dialog answer admits. Plain C++.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

// "*.mp3" as a glob that matches the extension in any letter case ("*.[mM][pP]3"): the dialog's
// own patterns are case-sensitive, so "MEETING.MP3" would be hidden. Glob characters in the
// extension match only themselves.
[[nodiscard]] std::string extension_pattern(std::string_view extension);

// The temporary name the page writes a chosen file under before renaming it into place: 16 hex
// digits of two 32-bit FNV-1a hashes over the name's UTF-16 units, then ".part" (the page's
// `temporaryName`; the two must agree, or a save outside the allowed folders is refused).
[[nodiscard]] std::string temporary_sibling_name(std::string_view utf8_name);

struct DialogStart {
  std::filesystem::path folder;  // empty: the dialog's own choice
  std::string name;              // the file name a save dialog proposes
};

// Where a dialog opens for a `default_path` of a folder, a full file path or a bare file name.
// Without an absolute folder that exists, the first of `user_folders` that exists: a dialog left
// to itself opens in the program's working folder, which is nowhere a user keeps files.
[[nodiscard]] DialogStart dialog_start(const std::string& default_path, const std::vector<std::filesystem::path>& user_folders);

}  // namespace framework
