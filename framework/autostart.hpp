// Launch at login: an XDG autostart entry that starts the program with no extra arguments.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace framework {

// <config home>/autostart/<identifier>.desktop
[[nodiscard]] std::filesystem::path autostart_entry_path(const std::filesystem::path& config_home,
                                                         std::string_view identifier);

// The entry's text; the program path is quoted as desktop entries require.
[[nodiscard]] std::string autostart_entry(std::string_view product_name, const std::filesystem::path& program);

[[nodiscard]] std::expected<void, std::string> enable_autostart(const std::filesystem::path& entry,
                                                                std::string_view product_name,
                                                                const std::filesystem::path& program);
[[nodiscard]] std::expected<void, std::string> disable_autostart(const std::filesystem::path& entry);
[[nodiscard]] bool autostart_enabled(const std::filesystem::path& entry);

}  // namespace framework
