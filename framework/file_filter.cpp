/*
 * Builds the strings and starting folder that file dialogs work with. Extensions become
 * case-insensitive glob patterns, and a file name is hashed unit by unit into the name of its
 * temporary sibling. A requested path is split into a folder that exists and a proposed file name,
 * with the user's folders as fallback. The functions share no state; only the dialog start reads
 * the file system.
 */
#include "framework/file_filter.hpp"

#include <cctype>
#include <cstdint>
#include <cstdio>

namespace framework {

std::string extension_pattern(std::string_view extension) {
  std::string out = "*.";
  for (const char c : extension) {
    const auto u = static_cast<unsigned char>(c);
    // The ASCII bound keeps bytes of a multi-byte UTF-8 character out of the letter case, whatever
    // the locale says.
    if (std::isalpha(u) && u < 0x80) {
      out += '[';
      out += static_cast<char>(std::tolower(u));
      out += static_cast<char>(std::toupper(u));
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

namespace {
// The UTF-16 units of a UTF-8 text; a byte that starts no valid sequence counts as one unit.
template <typename F>
void for_each_utf16_unit(std::string_view text, F&& unit) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const int length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    // A sequence cut off by the end of the text is also taken byte by byte, which avoids reading
    // past it.
    if (length == 0 || i + length > text.size()) {
      unit(static_cast<std::uint16_t>(b));
      ++i;
      continue;
    }
    std::uint32_t code = length == 1 ? b : b & (0xFF >> (length + 1));
    for (int k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (code >= 0x10000) {
      // Beyond 16 bits a surrogate pair is needed: U+1F600 becomes 0xD83D, then 0xDE00.
      code -= 0x10000;
      unit(static_cast<std::uint16_t>(0xD800 + (code >> 10)));
      unit(static_cast<std::uint16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      unit(static_cast<std::uint16_t>(code));
    }
    i += static_cast<std::size_t>(length);
  }
}
}  // namespace

std::string temporary_sibling_name(std::string_view utf8_name) {
  std::uint32_t a = 0x811c9dc5;
  std::uint32_t b = 0x01000193 ^ 0x5bd1e995;
  for_each_utf16_unit(utf8_name, [&](std::uint16_t unit) {
    // Unsigned arithmetic wraps at 32 bits, which the hash relies on.
    a = (a ^ unit) * 0x01000193u;
    b = (b ^ unit) * (0x01000193u + 2);
  });
  char out[24];
  std::snprintf(out, sizeof out, "%08x%08x.part", a, b);
  return out;
}

DialogStart dialog_start(const std::string& default_path, const std::vector<std::filesystem::path>& user_folders) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path path = default_path;
  // The error code overload makes an unreadable folder count as unusable instead of throwing.
  const auto usable = [&](const fs::path& folder) { return folder.is_absolute() && fs::is_directory(folder, ec); };
  if (!default_path.empty() && usable(path)) return {path, ""};
  // A bare "notes.txt" keeps its name here and takes its folder from the loop below.
  DialogStart start{{}, path.filename().string()};
  if (path.has_parent_path() && usable(path.parent_path())) {
    start.folder = path.parent_path();
    return start;
  }
  for (const auto& folder : user_folders) {
    if (usable(folder)) {
      start.folder = folder;
      break;
    }
  }
  return start;
}

}  // namespace framework
