/*
 * Builds, writes, removes and checks the desktop entry that starts the program at login. Callers
 * get the path from autostart_entry_path and pass it to the other functions, which keep no state,
 * so the file on disk is the only record of the setting. Failures come back as text that names the
 * path.
 */
#include "framework/autostart.hpp"

#include <fstream>
#include <sstream>

namespace framework {

std::filesystem::path autostart_entry_path(const std::filesystem::path& config_home, std::string_view identifier) {
  return config_home / "autostart" / (std::string(identifier) + ".desktop");
}

std::string autostart_entry(std::string_view product_name, const std::filesystem::path& program) {
  std::string quoted = "\"";
  // Two rounds of escaping, in this order: the first protects characters special inside double
  // quotes, the second doubles each backslash, including those just added. The path /opt/a$b
  // becomes "/opt/a\$b" and then "/opt/a\\$b".
  for (char c : program.string()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  // In the Exec key a literal backslash is itself escaped once more.
  std::string exec;
  for (char c : quoted) {
    if (c == '\\') exec += "\\\\";
    else exec.push_back(c);
  }
  std::ostringstream out;
  out << "[Desktop Entry]\n"
      << "Type=Application\n"
      << "Name=" << product_name << "\n"
      << "Exec=" << exec << "\n"
      << "Terminal=false\n"
      << "X-GNOME-Autostart-enabled=true\n";
  return out.str();
}

std::expected<void, std::string> enable_autostart(const std::filesystem::path& entry, std::string_view product_name,
                                                  const std::filesystem::path& program) {
  std::error_code ec;
  std::filesystem::create_directories(entry.parent_path(), ec);
  if (ec) return std::unexpected("could not create " + entry.parent_path().string() + ": " + ec.message());
  const auto tmp = entry.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << autostart_entry(product_name, program);
    // Flushing brings a write error to light here, before the rename could replace a good entry
    // with a cut-off one.
    if (!out.flush()) return std::unexpected("could not write " + tmp);
  }
  std::filesystem::rename(tmp, entry, ec);
  if (ec) return std::unexpected("could not write " + entry.string() + ": " + ec.message());
  return {};
}

std::expected<void, std::string> disable_autostart(const std::filesystem::path& entry) {
  std::error_code ec;
  // An entry that is already gone sets no error, so disabling twice succeeds.
  std::filesystem::remove(entry, ec);
  if (ec) return std::unexpected("could not remove " + entry.string() + ": " + ec.message());
  return {};
}

bool autostart_enabled(const std::filesystem::path& entry) {
  std::ifstream in(entry);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    // Only these exact lines switch an entry off; one with neither counts as enabled.
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
  }
  return true;
}

}  // namespace framework
