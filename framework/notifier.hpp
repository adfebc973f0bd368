// Desktop notifications over the session bus (the freedesktop notification service). Blocking
// D-Bus call: run it on the pool so a slow or missing notification daemon never holds the caller.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace framework {

struct Notification {
  std::string app_name;
  std::string title;
  std::string body;
  std::string icon;  // an icon name or file path; may be empty
};

// The daemon's id for the notification.
[[nodiscard]] std::expected<std::uint32_t, std::string> send_desktop_notification(const Notification& n);

}  // namespace framework
