#include "framework/file_filter.hpp"

#include <cctype>

namespace framework {

std::string extension_pattern(std::string_view extension) {
  std::string out = "*.";
  for (const char c : extension) {
    const auto u = static_cast<unsigned char>(c);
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

DialogStart dialog_start(const std::string& default_path, const std::vector<std::filesystem::path>& user_folders) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path path = default_path;
  const auto usable = [&](const fs::path& folder) { return folder.is_absolute() && fs::is_directory(folder, ec); };
  if (!default_path.empty() && usable(path)) return {path, ""};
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
