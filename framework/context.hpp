// The application manifest as the framework reads it: names, windows, plugin settings, assets.
#pragma once

#include "framework/assets.hpp"
#include "framework/authority.hpp"
#include "framework/command.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace framework {

struct WindowDefinition {
  std::string label;
  std::string title;
  std::string url;  // a path inside the web UI, optionally with a hash route
  int width = 800;
  int height = 600;
  bool create = true;
  bool visible = true;
  bool centered = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool accept_first_mouse = false;
  bool focus = true;
  bool drag_drop = true;
};

struct ApplicationConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowDefinition> windows;
  std::string content_security_policy;  // sent with every response of the app's scheme
  std::string dev_url;
  std::string frontend_dist;
  Json plugin_settings = Json::object();  // keyed by plugin name
};

struct SemVer {
  int major = 0, minor = 0, patch = 0;
};

struct PackageDetails {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct Icon {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

struct ApplicationContext {
  ApplicationConfig config;
  PackageDetails package;
  Icon default_window_icon;
  PermissionTables permissions;
  const AssetTable* assets = nullptr;
};

}  // namespace framework
