// The permission tables: which window may call which operation, and the scopes of the calls.
#include "shell/manifest/permissions.hpp"

#include "shell/manifest/build_settings.hpp"

#include "framework/scope.hpp"

#include <algorithm>
#include <string_view>

namespace manifest {
namespace {

// Every operation granted to the pages of the application, by "<area>.<operation>".
constexpr std::string_view k_granted[] = {
    // window: 38 of 78
    "window.list", "window.current_monitor", "window.primary_monitor", "window.available_monitors",
    "window.monitor_from_point", "window.cursor_position", "window.title", "window.theme",
    "window.scale_factor", "window.inner_position", "window.outer_position", "window.inner_size",
    "window.outer_size", "window.is_visible", "window.is_focused", "window.is_maximized",
    "window.is_minimized", "window.is_fullscreen", "window.is_decorated", "window.is_resizable",
    "window.is_maximizable", "window.is_minimizable", "window.is_closable", "window.is_enabled",
    "window.is_always_on_top", "window.activity_name", "window.scene_identifier", "window.show",
    "window.hide", "window.set_focus", "window.set_position", "window.set_size", "window.center",
    "window.set_always_on_top", "window.close", "window.destroy", "window.start_dragging",
    "window.internal_toggle_maximize",
    // webview: 5 of 19, beyond the original tables: collect_garbage once a take is let go
    "webview.list", "webview.position", "webview.size", "webview.toggle_devtools", "webview.collect_garbage",
    // app: 9 of 15
    "app.name", "app.version", "app.identifier", "app.bundle_type", "app.framework_version",
    "app.default_window_icon", "app.supports_multiple_windows", "app.register_listener",
    "app.remove_listener",
    // event: 4 of 4
    "event.emit", "event.emit_to", "event.listen", "event.unlisten",
    // menu: 22 of 22
    "menu.new", "menu.create_default", "menu.append", "menu.prepend", "menu.insert", "menu.remove",
    "menu.remove_at", "menu.items", "menu.get", "menu.popup", "menu.set_as_app_menu",
    "menu.set_as_window_menu", "menu.set_as_help_menu", "menu.set_as_windows_menu", "menu.text",
    "menu.set_text", "menu.is_enabled", "menu.set_enabled", "menu.is_checked", "menu.set_checked",
    "menu.set_accelerator", "menu.set_icon",
    // tray: 12 of 12
    "tray.new", "tray.get_by_id", "tray.remove_by_id", "tray.set_icon", "tray.set_icon_as_template",
    "tray.set_icon_with_as_template", "tray.set_menu", "tray.set_show_menu_on_left_click",
    "tray.set_temp_dir_path", "tray.set_title", "tray.set_tooltip", "tray.set_visible",
    // image: 5 of 5
    "image.new", "image.from_bytes", "image.from_path", "image.rgba", "image.size",
    // path: 8 of 8
    "path.resolve_directory", "path.resolve", "path.normalize", "path.join", "path.dirname",
    "path.extname", "path.basename", "path.is_absolute",
    // resources: 1 of 1
    "resources.close",
    // fs: 23 of 29
    "fs.read_file", "fs.media_url", "fs.read_text_file", "fs.write_file", "fs.write_text_file",
    "fs.read_text_file_lines", "fs.read_text_file_lines_next", "fs.open", "fs.create", "fs.read",
    "fs.write", "fs.seek", "fs.ftruncate", "fs.fstat", "fs.exists", "fs.stat", "fs.lstat",
    "fs.mkdir", "fs.remove", "fs.rename", "fs.copy_file", "fs.append_file", "fs.truncate",
    // beyond the original tables, in the main window only (where takes run and are recovered):
    // a take's hold on its journal
    "fs.lock", "fs.unlock",
    // dialog: 3 of 3
    "dialog.message", "dialog.open", "dialog.save",
    // http: 6 of 6, beyond the original tables: fetch_write_body hands a large body over in pieces
    "http.fetch", "http.fetch_send", "http.fetch_read_body", "http.fetch_cancel",
    "http.fetch_cancel_body", "http.fetch_write_body",
    // notification: 16 of 16
    "notification.notify", "notification.show", "notification.is_permission_granted",
    "notification.request_permission", "notification.permission_state",
    "notification.check_permissions", "notification.batch", "notification.cancel",
    "notification.get_pending", "notification.get_active", "notification.remove_active",
    "notification.register_action_types", "notification.register_listener",
    "notification.create_channel", "notification.delete_channel", "notification.list_channels",
    // opener: 2 of 3
    "opener.open_url", "opener.reveal_item_in_dir",
    // process: 2 of 2
    "process.exit", "process.restart",
    // store: 14 of 14
    "store.load", "store.get_store", "store.get", "store.set", "store.has", "store.delete",
    "store.clear", "store.reset", "store.keys", "store.values", "store.entries", "store.length",
    "store.reload", "store.save",
    // updater: 4 of 4
    "updater.check", "updater.download", "updater.install", "updater.download_and_install",
    // autostart: 3 of 3
    "autostart.enable", "autostart.disable", "autostart.is_enabled",
    // deep_link: 1 of 4
    "deep_link.get_current",
    // secure_storage: 3 of 3, beyond the original tables: the session token is sealed, not kept in the clear
    "secure_storage.is_available", "secure_storage.open", "secure_storage.seal",
};

// Only the main window may switch launch at login, touch updates or hold a take's journal.
bool main_only(std::string_view command) {
  return command.starts_with("updater.") || command.starts_with("autostart.") || command == "fs.lock" ||
         command == "fs.unlock";
}

std::vector<std::string> split_list(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const auto semi = text.find(';');
    auto item = text.substr(0, semi);
    if (!item.empty()) out.emplace_back(item);
    if (semi == std::string_view::npos) break;
    text.remove_prefix(semi + 1);
  }
  return out;
}

}  // namespace

std::vector<std::string> web_request_allow_list() {
  std::vector<std::string> out;
  for (const auto& host : split_list(build_settings::http_secure_hosts)) out.push_back("https://" + host + "/*");
  for (const auto& host : split_list(build_settings::allowed_hosts)) out.push_back("http://" + host + ":*/*");
  for (const auto& domain : split_list(build_settings::http_wildcard_domains))
    out.push_back("https://*." + domain + "/*");
  return out;
}

namespace {

// "scheme://host[:port]" of an address; none when it does not parse. The page's streaming client
// uses TLS for any host but this computer, so the socket's source does too.
std::string origin_source(std::string_view url) {
  auto parsed = framework::parse_url(url);
  if (!parsed || !parsed->hierarchical || parsed->host.empty()) return {};
  std::string scheme = parsed->scheme;
  const bool loopback = parsed->host == "127.0.0.1" || parsed->host == "localhost" || parsed->host == "[::1]";
  if (scheme == "ws" && !loopback) scheme = "wss";
  std::string out = scheme + "://" + parsed->host;
  if (parsed->port) out += ":" + std::to_string(*parsed->port);
  return out;
}

}  // namespace

std::vector<std::string> service_reach(std::string_view api_base_url) {
  std::vector<std::string> out;
  if (auto own = origin_source(api_base_url); !own.empty()) out.push_back(std::move(own));
  for (const auto& host : split_list(build_settings::http_secure_hosts)) out.push_back("https://" + host);
  for (const auto& domain : split_list(build_settings::http_wildcard_domains)) out.push_back("https://*." + domain);
  return out;
}

std::string content_security_policy(std::string_view api_base_url, std::string_view streaming_url,
                                    const std::vector<std::string>& reach) {
  std::string hosts;
  for (const auto& source : reach) hosts.append(" ").append(source);
  std::string connect = "'self'";
  for (const auto& source : {origin_source(api_base_url), origin_source(streaming_url)})
    if (!source.empty()) connect.append(" ").append(source);
  return "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:" + hosts +
         "; media-src blob:" + hosts + "; connect-src " + connect + " blob:; font-src 'self'; worker-src 'self'" +
         "; frame-src 'none'; child-src 'none'; object-src 'none'; base-uri 'none'; form-action 'self'" +
         "; frame-ancestors 'none'";
}

framework::PermissionTables permission_tables(const std::vector<std::string>& window_labels) {
  framework::PermissionTables tables;
  for (auto command : k_granted) {
    framework::GrantedOperation op{.command = std::string(command)};
    const std::vector<std::string> windows =
        main_only(command) ? std::vector<std::string>{"main"} : window_labels;
    op.grants.push_back({.windows = windows});
    // The settings pages of the system come through a second grant with its own scope.
    if (command == "opener.open_url") op.grants.push_back({.windows = windows, .command_scope = 1});
    if (command.starts_with("http.")) {
      constexpr std::pair<std::string_view, int> scoped[] = {{"http.fetch", 2}, {"http.fetch_cancel", 3},
                                                             {"http.fetch_send", 4}, {"http.fetch_read_body", 5},
                                                             {"http.fetch_cancel_body", 6},
                                                             {"http.fetch_write_body", 7}};
      for (auto [name, n] : scoped)
        if (name == command) op.grants.push_back({.windows = windows, .command_scope = n});
    }
    tables.granted.push_back(std::move(op));
  }
  std::ranges::sort(tables.granted, {}, &framework::GrantedOperation::command);

  tables.command_scopes.push_back({1, {.allow = {"ms-settings:*"}}});
  for (int n = 2; n <= 7; ++n) tables.command_scopes.push_back({n, {.allow = web_request_allow_list()}});

  tables.global_scopes.push_back(
      {"fs", {.allow = {"$HOME/**", "$DESKTOP/**", "$DOCUMENT/**", "$DOWNLOAD/**", "$AUDIO/**"}}});
  tables.global_scopes.push_back({"opener", {.allow = {"mailto:*", "tel:*", "http://*", "https://*"}}});
  tables.application_commands_checked = false;
  return tables;
}

}  // namespace manifest
