// The opener: addresses and files handed to the desktop's own handlers.
#include "framework/core/gtk_runtime.hpp"
#include "framework/opener.hpp"

namespace framework::gtk {
// Copies out the scope of the first table entry whose name matches; an area with no entry gets a
// default-constructed Scope. It dereferences rt.authority, so the authority must be set before
// anything here runs.
Scope global_scope(const Runtime& rt, std::string_view area) {
  for (const auto& [name, scope] : rt.authority->tables().global_scopes)
    if (name == area) return scope;
  return {};
}


namespace {

// The result reads inverted: an empty optional means the launch succeeded, and a string is the
// reason it failed.
std::optional<std::string> launch_default(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return std::nullopt;
  std::string text = error ? error->message : "no handler";
  if (error) g_error_free(error);
  return text;
}

}  // namespace

void open_outside(const Runtime& rt, std::string_view url) {
  // on_decide_policy has already ignored the navigation by now, so a failure has no caller to go
  // to and is only logged.
  if (auto opened = open_url_in_scope(url, global_scope(rt, "opener"), launch_default); !opened)
    g_warning("a link the window did not follow could not be opened: %s", opened.error().c_str());
}

std::expected<Json, std::string> opener_op(Runtime& rt, const std::string& window, const std::string& op, const Json& args,
                                           const Admission& admission) {
  if (op == "open_url") {
    // Uses the scope admitted for this one command, where open_outside takes the opener's global
    // scope.
    auto opened = open_url_in_scope(args.value("url", ""), admission.scope, launch_default);
    if (!opened) return std::unexpected(opened.error());
    return Json();
  }
  if (op == "reveal_item_in_dir") {
    const Scope fs = global_scope(rt, "fs");
    // Paths are judged by the fs area's global allow and deny lists, not by admission.scope.
    const PathScope scope(fs.allow, fs.deny, [&rt](std::string_view v) { return scope_folder(rt, v); });
    auto shown = reveal_item_in_scope(args.value("path", ""), scope, rt.picked_files(window), [](const std::filesystem::path& item) {
      GFile* file = g_file_new_for_path(item.c_str());
      char* uri = g_file_get_uri(file);
      g_object_unref(file);
      bool shown = false;
      if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        const char* uris[] = {uri, nullptr};
        // Blocks the calling thread for up to 3000 ms. A timeout or an absent service gives a null
        // reply, which leads to the folder fallback below.
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
        if (reply) shown = true, g_variant_unref(reply);
        g_object_unref(bus);
      }
      g_free(uri);
      if (shown) return std::optional<std::string>();
      // No file manager on the bus: open the folder that holds it. The launcher's own text would
      // quote the folder's address.
      GFile* parent = g_file_new_for_path(item.parent_path().c_str());
      char* parent_uri = g_file_get_uri(parent);
      g_object_unref(parent);
      const bool ok = g_app_info_launch_default_for_uri(parent_uri, nullptr, nullptr);
      g_free(parent_uri);
      return ok ? std::optional<std::string>() : std::optional<std::string>("no file manager could show it");
    });
    if (!shown) return std::unexpected(shown.error());
    return Json();
  }
  return std::unexpected("Command opener." + op + " not found");
}

}  // namespace framework::gtk
