// A notification reaches whatever serves the freedesktop notification interface on the session
// bus; here a stand-in daemon on a private test bus records it.
#include "framework/notifier.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// GDBus checks an incoming call against this description before on_call runs, so the argument
// types here must stay in step with the format string that on_call unpacks.
const char* k_introspection = R"(<node><interface name="org.freedesktop.Notifications">
  <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
  <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
  <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
</interface></node>)";

struct Seen {
  std::string app, title, body;
};

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
             GDBusMethodInvocation* invocation, gpointer user) {
  // The pointer given at registration comes back here; it is the Seen on the test's stack, which
  // has to outlive the registered object.
  auto* seen = static_cast<Seen*>(user);
  if (g_strcmp0(method, "Notify") == 0) {
    const gchar *app, *icon, *title, *body;
    guint32 replaces;
    // "&s" lends pointers into params, so nothing is freed here and the strings are copied into
    // Seen before the handler ends. The null pointers skip the actions, the hints and the timeout.
    g_variant_get(params, "(&su&s&s&sasa{sv}i)", &app, &replaces, &icon, &title, &body, nullptr, nullptr, nullptr);
    *seen = {app, title, body};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 42u));
  }
}

TEST(Notifier, SendsTitleAndBodyToTheDaemon) {
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  // Starting the private bus also points the session bus address at it, so this has to come before
  // the first session bus connection.
  g_test_dbus_up(bus);

  Seen seen;
  GMainContext* ctx = g_main_context_new();
  // Calls on a registered object are dispatched in the context that is the thread's default at
  // registration. Without this push, iterating ctx below would not run on_call.
  g_main_context_push_thread_default(ctx);
  GDBusConnection* conn = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(conn, nullptr);
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(k_introspection, nullptr);
  GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
  g_dbus_connection_register_object(conn, "/org/freedesktop/Notifications", info->interfaces[0], &vtable, &seen,
                                    nullptr, nullptr);
  // The name must be owned before the sender starts, or its call would find no daemon to address.
  GVariant* owned = g_dbus_connection_call_sync(
      conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.Notifications", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  ASSERT_NE(owned, nullptr);
  g_variant_unref(owned);

  std::expected<std::uint32_t, std::string> result = std::unexpected("not sent");
  bool finished = false;
  // The send waits for the reply that on_call gives, and on_call runs only while this thread
  // iterates ctx. Sending from here would block both sides, hence the second thread.
  std::thread sender([&] {
    result = framework::send_desktop_notification({.app_name = "Zorpavello", .title = "Saved", .body = "Meeting 1"});
    finished = true;
    // The loop may be asleep in a blocking iteration once the reply is out; the wakeup lets it see
    // that the sender is done.
    g_main_context_wakeup(ctx);
  });
  while (!finished) g_main_context_iteration(ctx, TRUE);
  sender.join();

  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, 42u);
  EXPECT_EQ(seen.title, "Saved");
  EXPECT_EQ(seen.body, "Meeting 1");
  EXPECT_EQ(seen.app, "Zorpavello");

  g_dbus_node_info_unref(info);
  // The shared connection is released before the bus goes down, because g_test_dbus_down waits for
  // it to be destroyed.
  g_object_unref(conn);
  g_main_context_pop_thread_default(ctx);
  g_main_context_unref(ctx);
  g_test_dbus_down(bus);
  g_object_unref(bus);

  // With the bus gone the call fails with a reason instead of hanging or crashing.
  auto gone = framework::send_desktop_notification({.app_name = "Zorpavello", .title = "t", .body = "b"});
  EXPECT_FALSE(gone);
}

}  // namespace
