// Handing an address to the system: only what the opener's scope admits, and no failure text
// ever carries the address (it can hold a session token). Plain C++.
#pragma once

#include "framework/authority.hpp"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace framework {

// Opens the normalised address with the system's handler; the handler's error text, or none.
using UrlLauncher = std::function<std::optional<std::string>(const std::string& url)>;

[[nodiscard]] std::expected<void, std::string> open_url_in_scope(std::string_view url, const Scope& scope,
                                                                 const UrlLauncher& launch);

}  // namespace framework
