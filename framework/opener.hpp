// Handing an address or a file to the system: only what the scopes admit, and no failure text
// ever carries the address (it can hold a session token) or the path. Plain C++.
#pragma once

#include "framework/authority.hpp"
#include "framework/scope.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace framework {

// Opens the normalised address with the system's handler; the handler's error text, or none.
using UrlLauncher = std::function<std::optional<std::string>(const std::string& url)>;

[[nodiscard]] std::expected<void, std::string> open_url_in_scope(std::string_view url, const Scope& scope,
                                                                 const UrlLauncher& launch);

// Shows the resolved file in the file manager; the error text, or none.
using ItemRevealer = std::function<std::optional<std::string>(const std::filesystem::path& item)>;

// Only an existing file inside the file-system scope (or one the window's user picked).
[[nodiscard]] std::expected<void, std::string> reveal_item_in_scope(std::string_view path, const PathScope& scope,
                                                                    const std::set<std::filesystem::path>& picked,
                                                                    const ItemRevealer& reveal);

}  // namespace framework
