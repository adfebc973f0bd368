// Patterns for the file dialogs' filters, and the names a save-dialog answer admits. Plain C++.
#pragma once

#include <string>
#include <string_view>

namespace framework {

// "*.mp3" as a glob that matches the extension in any letter case ("*.[mM][pP]3"): the dialog's
// own patterns are case-sensitive, so "MEETING.MP3" would be hidden. Glob characters in the
// extension match only themselves.
[[nodiscard]] std::string extension_pattern(std::string_view extension);

// The temporary name the page writes a chosen file under before renaming it into place: 16 hex
// digits of two 32-bit FNV-1a hashes over the name's UTF-16 units, then ".part" (the page's
// `temporaryName`; the two must agree, or a save outside the allowed folders is refused).
[[nodiscard]] std::string temporary_sibling_name(std::string_view utf8_name);

}  // namespace framework
