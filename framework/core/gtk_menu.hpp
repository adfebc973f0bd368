// Menus and the tray icon on the desktop: GTK menus for windows and context menus, and the tray
// as a StatusNotifierItem on the session bus with its menu exported over dbusmenu. UI thread only.
#pragma once

#include "framework/plugin.hpp"

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace framework {

struct MenuWindows {
  PluginHost* host = nullptr;
  std::function<GtkWidget*(const std::string& label)> window;  // null when there is none
  std::function<std::vector<std::string>()> labels;
  // What a predefined item of the default menu does ("copy", "close_window", ...) in that window.
  std::function<void(const std::string& label, const std::string& action)> predefined;
};

void install_menus(MenuWindows windows);
// Trays and window menus go before the windows do.
void shutdown_menus();
// A window whose page went keeps no menu of that page.
void forget_window_menu(const std::string& label);

[[nodiscard]] std::expected<Json, std::string> menu_op(const std::string& op, const Json& args, const std::string& caller);
[[nodiscard]] std::expected<Json, std::string> tray_op(const std::string& op, const Json& args, const std::string& caller);

}  // namespace framework
