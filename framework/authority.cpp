/*
 * Decides whether a page in a given window may run a native command, and with which scope. A fixed
 * catalogue of area and operation names says which commands exist; build checks a set of
 * permission tables against it and sorts the grants, and admit then tests each call against those
 * tables. A call has to pass every check in turn, and the scopes of the matching grants are
 * gathered into the Admission that is returned. Nothing changes after build, so admit only reads.
 */
#include "framework/authority.hpp"

#include <algorithm>
#include <array>

namespace framework {
namespace {

// The names carry no area; the full command is the area, a dot and the name, as in "window.title".
// Listing a name here only makes it known: admit still refuses it until the tables grant it.
constexpr std::string_view k_window_ops[] = {
    // listing
    "list", "current_monitor", "primary_monitor", "available_monitors", "monitor_from_point",
    "cursor_position",
    // queries
    "title", "theme", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
    "is_visible", "is_focused", "is_maximized", "is_minimized", "is_fullscreen", "is_decorated",
    "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_enabled", "is_always_on_top",
    "activity_name", "scene_identifier",
    // actions
    "show", "hide", "set_focus", "set_position", "set_size", "center", "set_always_on_top", "close",
    "destroy", "start_dragging", "internal_toggle_maximize",
    // the rest
    "create", "maximize", "unmaximize", "minimize", "unminimize", "toggle_maximize",
    "request_user_attention", "set_title", "set_icon", "set_theme", "set_decorations", "set_shadow",
    "set_effects", "set_background_color", "set_resizable", "set_maximizable", "set_minimizable",
    "set_closable", "set_enabled", "set_focusable", "set_fullscreen", "set_simple_fullscreen",
    "set_min_size", "set_max_size", "set_size_constraints", "set_skip_taskbar", "set_always_on_bottom",
    "set_visible_on_all_workspaces", "set_content_protected", "set_progress_bar", "set_overlay_icon",
    "set_badge_count", "set_badge_label", "set_title_bar_style", "set_ignore_cursor_events",
    "set_cursor_grab", "set_cursor_icon", "set_cursor_position", "set_cursor_visible",
    "start_resize_dragging"};
// collect_garbage, beyond the original set: a page that let go of a large take has the web
// process collect it instead of keeping it until something allocates again.
constexpr std::string_view k_webview_ops[] = {
    "list", "position", "size", "toggle_devtools", "create", "create_window", "close", "show", "hide",
    "set_position", "set_size", "set_focus", "set_zoom", "set_background_color", "set_auto_resize",
    "reparent", "print", "clear_browsing_data", "collect_garbage"};
constexpr std::string_view k_app_ops[] = {
    "name", "version", "identifier", "bundle_type", "framework_version", "default_window_icon",
    "supports_multiple_windows", "register_listener", "remove_listener", "hide", "show", "set_theme",
    "set_dock_visibility", "data_store_identifiers", "remove_data_store"};
constexpr std::string_view k_event_ops[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view k_menu_ops[] = {
    "new", "create_default", "append", "prepend", "insert", "remove", "remove_at", "items", "get",
    "popup", "set_as_app_menu", "set_as_window_menu", "set_as_help_menu", "set_as_windows_menu",
    "text", "set_text", "is_enabled", "set_enabled", "is_checked", "set_checked", "set_accelerator",
    "set_icon"};
constexpr std::string_view k_tray_ops[] = {
    "new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
    "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
    "set_visible"};
constexpr std::string_view k_image_ops[] = {"new", "from_bytes", "from_path", "rgba", "size"};
constexpr std::string_view k_path_ops[] = {"resolve_directory", "resolve", "normalize", "join",
                                           "dirname", "extname", "basename", "is_absolute"};
constexpr std::string_view k_resources_ops[] = {"close"};
constexpr std::string_view k_fs_ops[] = {
    "read_file", "read_text_file", "write_file", "write_text_file", "read_text_file_lines",
    "read_text_file_lines_next", "open", "create", "read", "write", "seek", "ftruncate", "fstat",
    "exists", "stat", "lstat", "mkdir", "remove", "rename", "copy_file", "append_file", "truncate", "read_dir", "size",
    "watch", "unwatch", "start_accessing_security_scoped_resource",
    "stop_accessing_security_scoped_resource",
    // beyond the original set: a local file as an address the web view's media elements play
    "media_url",
    // beyond the original set: a take's hold on its journal, which another program on the same
    // home then leaves alone
    "lock", "unlock"};
constexpr std::string_view k_dialog_ops[] = {"message", "open", "save"};
// fetch_write_body, beyond the original set: a large request body goes to the shell in pieces.
constexpr std::string_view k_http_ops[] = {"fetch", "fetch_send", "fetch_read_body", "fetch_cancel",
                                           "fetch_cancel_body", "fetch_write_body"};
constexpr std::string_view k_notification_ops[] = {
    "notify", "show", "is_permission_granted", "request_permission", "permission_state",
    "check_permissions", "batch", "cancel", "get_pending", "get_active", "remove_active",
    "register_action_types", "register_listener", "create_channel", "delete_channel", "list_channels"};
constexpr std::string_view k_opener_ops[] = {"open_url", "reveal_item_in_dir", "open_path"};
constexpr std::string_view k_process_ops[] = {"exit", "restart"};
constexpr std::string_view k_store_ops[] = {"load", "get_store", "get", "set", "has", "delete",
                                            "clear", "reset", "keys", "values", "entries", "length",
                                            "reload", "save"};
constexpr std::string_view k_updater_ops[] = {"check", "download", "install", "download_and_install"};
constexpr std::string_view k_autostart_ops[] = {"enable", "disable", "is_enabled"};
constexpr std::string_view k_deep_link_ops[] = {"get_current", "is_registered", "register",
                                                "unregister"};
// Sealing secrets with a key the system keeps (the session token is never stored in the clear).
constexpr std::string_view k_secure_storage_ops[] = {"seal", "open", "is_available"};

// Both members are views onto the constant arrays above, so rows cost no copies and stay valid for
// the whole run.
struct AreaOps {
  std::string_view area;
  std::span<const std::string_view> ops;
};
// An area belongs in one row only, because the catalogue lookup stops at the first row with a
// matching name and would not see operations in a second one.
constexpr AreaOps k_areas[] = {
    {"window", k_window_ops},     {"webview", k_webview_ops},
    {"app", k_app_ops},           {"event", k_event_ops},
    {"menu", k_menu_ops},         {"tray", k_tray_ops},
    {"image", k_image_ops},       {"path", k_path_ops},
    {"resources", k_resources_ops}, {"fs", k_fs_ops},
    {"dialog", k_dialog_ops},     {"http", k_http_ops},
    {"notification", k_notification_ops}, {"opener", k_opener_ops},
    {"process", k_process_ops},   {"store", k_store_ops},
    {"updater", k_updater_ops},   {"autostart", k_autostart_ops},
    {"deep_link", k_deep_link_ops},     {"secure_storage", k_secure_storage_ops},
};

// Flattens the table into one list of area and operation pairs, in table order.
std::vector<OperationInfo> build_catalog() {
  std::vector<OperationInfo> out;
  for (const auto& a : k_areas)
    for (auto op : a.ops) out.push_back({a.area, op});
  return out;
}

std::pair<std::string_view, std::string_view> split(std::string_view command) {
  // Cuts at the first dot: "fs.read_file" gives "fs" and "read_file", and later dots stay in the
  // operation. Without a dot the area is empty, which matches no row, so such a command is
  // unknown. The parts are views into `command`.
  const auto dot = command.find('.');
  if (dot == std::string_view::npos) return {{}, command};
  return {command.substr(0, dot), command.substr(dot + 1)};
}

bool in_catalog(std::string_view command) {
  const auto [area, op] = split(command);
  // Once the area matches, the answer is final either way. Names are compared exactly, including
  // case.
  for (const auto& a : k_areas)
    if (a.area == area) return std::ranges::find(a.ops, op) != a.ops.end();
  return false;
}

}  // namespace

std::span<const OperationInfo> operation_catalog() {
  // Built on the first call and kept until the program ends, so the returned span stays valid.
  // Initialisation of a local static is thread-safe, and later calls share the same list.
  static const std::vector<OperationInfo> catalog = build_catalog();
  return catalog;
}

bool is_framework_area(std::string_view area) {
  // Tells whether a name is one of the areas above, whatever the operation, so a caller can keep
  // these names apart from others.
  for (const auto& a : k_areas)
    if (a.area == area) return true;
  return false;
}

std::string not_allowed(std::string_view command, std::string_view window_label) {
  // admit gives this one text for a foreign page, a refused command, a missing grant and a window
  // without a grant, so the text does not tell which check failed.
  return std::string(command) + " not allowed for window \"" + std::string(window_label) + "\"";
}

std::expected<PermissionAuthority, std::string> PermissionAuthority::build(PermissionTables tables) {
  // The tables are checked in full before anything is kept, and the first problem ends the build
  // with a text naming the command. A misspelt operation thus shows up at build time instead of as
  // a grant that has no effect.
  for (const auto& g : tables.granted) {
    if (!in_catalog(g.command)) return std::unexpected("grant of an unknown operation: " + g.command);
    for (const auto& grant : g.grants) {
      if (grant.windows.empty()) return std::unexpected("grant without a window: " + g.command);
      // admit compares labels literally, so a pattern such as "main*" would match no ordinary
      // window. Refusing it here keeps anyone from relying on wildcards.
      for (const auto& w : grant.windows)
        if (w.empty() || w.find_first_of("*?[]") != std::string::npos)
          return std::unexpected("invalid window label in the grant of " + g.command);
      if (grant.command_scope) {
        // Scopes are referred to by number. admit skips numbers it does not find, so a dangling
        // one would admit the command without the limits it was meant to carry.
        const auto n = *grant.command_scope;
        if (std::ranges::none_of(tables.command_scopes, [n](const auto& s) { return s.first == n; }))
          return std::unexpected("grant of " + g.command + " names a missing scope");
      }
    }
  }
  // The binary search in admit depends on this order. It reads only the first entry with a given
  // name, so all grants of a command have to be in one entry.
  std::ranges::sort(tables.granted, {}, &GrantedOperation::command);
  PermissionAuthority authority;
  authority.tables_ = std::move(tables);
  return authority;
}

std::expected<Admission, std::string> PermissionAuthority::admit(std::string_view command,
                                                                 std::string_view window_label,
                                                                 bool own_page) const {
  const auto [area, op] = split(command);
  // Comes before the catalogue lookup, so a page that is not the application's own gets the same
  // answer for known and unknown commands.
  if (!own_page) return std::unexpected(not_allowed(command, window_label));
  // Only the application's own pages get this text, which sets a name that does not exist apart
  // from one that is not permitted.
  if (!in_catalog(command)) return std::unexpected("Command " + std::string(command) + " not found");
  // A refusal outweighs any grant, since it is tested before the grants are looked at.
  if (std::ranges::find(tables_.refused, command) != tables_.refused.end())
    return std::unexpected(not_allowed(command, window_label));

  // lower_bound returns the place where the command would stand, so both the end and a different
  // name mean that there is no grant.
  auto it = std::ranges::lower_bound(tables_.granted, command, {}, &GrantedOperation::command);
  if (it == tables_.granted.end() || it->command != command)
    return std::unexpected(not_allowed(command, window_label));

  // The parts are copied into strings because the views point into the caller's text. The scope
  // starts out empty.
  Admission admission{std::string(area), std::string(op), {}};
  // Kept apart from the scope because a matching grant may carry none; an empty scope alone does
  // not mean that no grant matched.
  bool matched = false;
  for (const auto& grant : it->grants) {
    // The loop does not stop at the first match. If two grants name the window "main", one with
    // scope 1 and one with scope 2, the admission carries the entries of both.
    if (std::ranges::find(grant.windows, window_label) == grant.windows.end()) continue;
    matched = true;
    // A grant without a scope admits the window but adds no entries of its own.
    if (!grant.command_scope) continue;
    for (const auto& [n, scope] : tables_.command_scopes) {
      if (n != *grant.command_scope) continue;
      // Allow and deny entries are only collected, with repeats kept. Nothing is weighed here;
      // whoever receives the admission has to apply them.
      admission.scope.allow.insert(admission.scope.allow.end(), scope.allow.begin(), scope.allow.end());
      admission.scope.deny.insert(admission.scope.deny.end(), scope.deny.begin(), scope.deny.end());
    }
  }
  if (!matched) return std::unexpected(not_allowed(command, window_label));
  // Global scopes belong to an area rather than a command, so "fs.read_file" and "fs.stat" both
  // receive those of "fs". They are added after the window check, behind the entries from the
  // grants, and do not admit anything by themselves.
  for (const auto& [scope_area, scope] : tables_.global_scopes) {
    if (scope_area != area) continue;
    admission.scope.allow.insert(admission.scope.allow.end(), scope.allow.begin(), scope.allow.end());
    admission.scope.deny.insert(admission.scope.deny.end(), scope.deny.begin(), scope.deny.end());
  }
  return admission;
}

}  // namespace framework
