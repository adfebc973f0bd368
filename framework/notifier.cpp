/*
 * Sends one notification through two blocking steps, connecting to the session bus and calling
 * Notify, and turns a failure of either into error text.
 */
#include "framework/notifier.hpp"

#include <gio/gio.h>

namespace framework {

std::expected<std::uint32_t, std::string> send_desktop_notification(const Notification& n) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::string why = error ? error->message : "no session bus";
    if (error) g_error_free(error);
    return std::unexpected("notifications are unavailable: " + why);
  }
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // g_variant_new consumes both builders, so neither is cleared here. The 0 replaces no earlier
  // notification, -1 leaves the expiry to the daemon, and the call waits at most 5000 ms.
  // Requiring "(u)" makes any other reply type an error, so the id can be unpacked below.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "Notify",
      g_variant_new("(susssasa{sv}i)", n.app_name.c_str(), 0u, n.icon.c_str(), n.title.c_str(), n.body.c_str(),
                    &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    std::string why = error ? error->message : "no answer";
    if (error) g_error_free(error);
    return std::unexpected("the notification could not be shown: " + why);
  }
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  return id;
}

}  // namespace framework
