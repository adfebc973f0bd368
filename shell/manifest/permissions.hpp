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

// Where the service's answers may make the page fetch from, as host sources: the service's own
// origin (scheme, host and port) and, over https on the default port, the product's hosts and the
// storage domains of the allow-list. Not this computer as such: a stand-in service on loopback is
// in it because it is the configured service, and no other port of that host is.
[[nodiscard]] std::vector<std::string> service_reach(std::string_view api_base_url);

// The content security policy the app's scheme sends with every page: scripts and styles from the
// app alone; pictures from the app, data:, blob: and the service's reach; media from blob: and
// that reach; connections to the app, the service and the streaming socket; no frames, objects,
// base address or form posts outside the app.
[[nodiscard]] std::string content_security_policy(std::string_view api_base_url, std::string_view streaming_url,
                                                  const std::vector<std::string>& reach);

}  // namespace manifest
