// Patterns for the file dialogs' filters. Plain C++.
#pragma once

#include <string>
#include <string_view>

namespace framework {

// "*.mp3" as a glob that matches the extension in any letter case ("*.[mM][pP]3"): the dialog's
// own patterns are case-sensitive, so "MEETING.MP3" would be hidden. Glob characters in the
// extension match only themselves.
[[nodiscard]] std::string extension_pattern(std::string_view extension);

}  // namespace framework
