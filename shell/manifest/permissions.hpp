// The permission tables of the manifest.
#pragma once

#include "framework/authority.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace manifest {

// Grants for the windows of the configuration (every window alike, launch at login and updates
// for "main" only), command scopes 1 to 6 and the global scopes of files and the opener.
[[nodiscard]] framework::PermissionTables permission_tables(const std::vector<std::string>& window_labels);

// The 11 URL patterns web requests may reach, from the build settings.
[[nodiscard]] std::vector<std::string> web_request_allow_list();

// The content security policy the app's scheme sends with every page: scripts and styles from the
// app alone; pictures from the app, data:, blob: and the allow-list's hosts; media from blob: and
// those hosts; connections to the app, the service and the streaming socket; no frames, objects,
// base address or form posts outside the app.
[[nodiscard]] std::string content_security_policy(std::string_view api_base_url, std::string_view streaming_url,
                                                  const std::vector<std::string>& allow_list);

}  // namespace manifest
