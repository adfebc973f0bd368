// The permission tables of the manifest.
#pragma once

#include "framework/authority.hpp"

#include <string>
#include <vector>

namespace manifest {

// Grants for the windows of the configuration (every window alike, launch at login and updates
// for "main" only), command scopes 1 to 6 and the global scopes of files and the opener.
[[nodiscard]] framework::PermissionTables permission_tables(const std::vector<std::string>& window_labels);

// The 11 URL patterns web requests may reach, from the build settings.
[[nodiscard]] std::vector<std::string> web_request_allow_list();

}  // namespace manifest
