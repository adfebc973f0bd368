// GTK side of menus and the tray. The tray speaks the StatusNotifierItem protocol itself rather
// than through an indicator library, because those hide the host's primary click (Activate): the
// tray must tell a left click apart from opening its menu. One file past 400 lines: window menus,
// context menus and the tray's exported menu render the same entries and refresh together, and
// that state is the UI thread's alone, private to this file.
#include "framework/core/gtk_menu.hpp"

#include "framework/menu_model.hpp"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <map>

namespace framework {
namespace {

using Result = std::expected<Json, std::string>;
using EntryPtr = std::shared_ptr<MenuEntry>;

// Filled by install_menus, which has to run before menu_op or tray_op: they reach the resource
// table, the event channel and the window lookup through this object.
MenuWindows g_windows;  // UI thread only, like everything in this file

constexpr const char* k_menu_event = "menu://click";
constexpr const char* k_tray_event = "tray://event";

// --- shared ---

void refresh_all();

// G_SOURCE_REMOVE makes this a one-shot idle, so a click causes a single rebuild instead of one on
// every turn of the main loop.
gboolean refresh_idle(gpointer) {
  refresh_all();
  return G_SOURCE_REMOVE;
}

// A click on an item, from any rendering of it.
void activate(const EntryPtr& entry, const std::string& context_window, std::optional<bool> checked) {
  // Predefined entries send no event to the page. Their action goes to the installed callback with
  // the window the menu was shown for, which can differ from entry->window, the one that created
  // the entry.
  if (entry->kind == MenuKind::predefined) {
    if (g_windows.predefined) g_windows.predefined(context_window, entry->action);
    return;
  }
  // GTK has flipped its own widget by now and passes the new state, while the tray's menu passes
  // nothing and the stored mark is inverted. With a stored false, GTK passes true and the tray
  // gives !false, so both end at true.
  if (entry->kind == MenuKind::check) entry->checked = checked.value_or(!entry->checked);
  // The event goes to the window that created the entry, not to the one where it was clicked. The
  // check mark is stored first, so a page that asks for it on this event gets the new value.
  g_windows.host->emit(k_menu_event, {{"id", entry->id}}, entry->window);
  // The other renderings show the new check mark; not now, the clicked widget is still in use.
  if (entry->kind == MenuKind::check) g_idle_add(refresh_idle, nullptr);
}

// What a rendered item remembers about its entry. The pointer is weak so that a widget or exported
// item doesn't keep a dropped entry alive; a click that comes after that does nothing.
struct ActivateData {
  std::weak_ptr<MenuEntry> entry;
  std::string window;
};
// Runs when the signal closure goes away together with its item, so each connection owns exactly
// one ActivateData.
void free_activate_data(gpointer data, GClosure*) { delete static_cast<ActivateData*>(data); }

// Returns a reference the caller must drop. g_bytes_new copies the pixels and the pixbuf keeps its
// own reference to that copy, so the image may change or go away afterwards.
GdkPixbuf* pixbuf_of(const Image& image) {
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  // The rows are packed with 4 bytes a pixel, so a 16 pixel wide image has a stride of 64. The
  // buffer has to hold width * height * 4 bytes.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height,
                                                image.width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

// --- GTK menus (window menus, context menus) ---

GtkWidget* render_menu(const MenuEntry& menu, const std::string& window, GtkAccelGroup* accel);

// Builds one widget from an entry and returns it floating, for the menu shell to take over. A null
// accel means a context menu or tray popup: the shortcut is then only displayed, not bound.
GtkWidget* render_item(const EntryPtr& e, const std::string& window, GtkAccelGroup* accel) {
  GtkWidget* item = nullptr;
  if (e->kind == MenuKind::separator) return gtk_separator_menu_item_new();
  if (e->kind == MenuKind::check) {
    item = gtk_check_menu_item_new();
    // This must come before the handler is connected below. Changing the active state emits
    // "activate", which would otherwise pass for a click and send an event on every rebuild.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), e->checked);
  } else {
    item = gtk_menu_item_new();
  }
  // The item is created without a label because it has to hold an icon as well, so the row is put
  // together by hand in a box.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  if (e->icon) {
    GdkPixbuf* pixbuf = pixbuf_of(*e->icon);
    // Icons are forced to 16 by 16 whatever their proportions. The image widget takes its own
    // reference, so both pixbufs are released right after.
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, 16, 16, GDK_INTERP_BILINEAR);
    gtk_container_add(GTK_CONTAINER(box), gtk_image_new_from_pixbuf(scaled));
    g_object_unref(scaled);
    g_object_unref(pixbuf);
  }
  GtkWidget* label = gtk_accel_label_new(e->text.c_str());
  // Underscores in the text are shown as they are instead of marking an access key. exported_item
  // reaches the same result by doubling them.
  gtk_label_set_use_underline(GTK_LABEL(label), FALSE);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  // Ties the label to the item, so that a shortcut added to the item further down appears in this
  // label.
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
  gtk_box_pack_end(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(item), box);
  gtk_widget_set_sensitive(item, e->enabled);
  if (!e->accelerator.empty()) {
    // A shortcut that can't be translated leaves the item without one; the rendering itself goes
    // on.
    if (auto gtk = gtk_accelerator(e->accelerator)) {
      guint key = 0;
      GdkModifierType mods{};
      gtk_accelerator_parse(gtk->c_str(), &key, &mods);
      // With an accelerator group the key works in the window and the label picks it up from the
      // item. Without one the label is told the key directly, just for display. A key of 0 means
      // the string didn't parse, and neither is done.
      if (key && accel) gtk_widget_add_accelerator(item, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
      else if (key) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
    }
  }
  if (e->kind == MenuKind::submenu) {
    // A submenu item gets no click handler, since choosing it only opens its children. They are
    // rendered with the same window and accelerator group.
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), render_menu(*e, window, accel));
  } else {
    // The ActivateData belongs to the connection and is deleted with it. GTK toggles a check item
    // before connected handlers run, so the state read here is already the new one.
    g_signal_connect_data(item, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer data) {
      auto* d = static_cast<ActivateData*>(data);
      auto entry = d->entry.lock();
      if (!entry) return;
      std::optional<bool> checked;
      if (GTK_IS_CHECK_MENU_ITEM(mi)) checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(mi));
      activate(entry, d->window, checked);
    }), new ActivateData{e, window}, free_activate_data, GConnectFlags{});
  }
  gtk_widget_show_all(item);
  return item;
}

// Builds a fresh widget tree from the entries. Widgets are never patched after a change: window
// menus are rebuilt, and context menus are rendered each time they open.
GtkWidget* render_menu(const MenuEntry& menu, const std::string& window, GtkAccelGroup* accel) {
  GtkWidget* out = gtk_menu_new();
  if (accel) gtk_menu_set_accel_group(GTK_MENU(out), accel);
  for (const auto& child : menu.items) gtk_menu_shell_append(GTK_MENU_SHELL(out), render_item(child, window, accel));
  return out;
}

// Window menus: a menu bar above the web view.
std::map<std::string, EntryPtr> g_window_menus;

// Rebuilds one window's menu bar from g_window_menus. It first takes down what the previous call
// left, then stops if the label has no menu any more, which is how a bar gets removed. The box,
// the bar and the accelerator group are kept as data on the window itself.
void render_window_menu(const std::string& label) {
  GtkWidget* window = g_windows.window ? g_windows.window(label) : nullptr;
  if (!window) return;
  // The box is made once and then stays for the window's life, because the web view has been moved
  // into it. Only the bar inside is replaced.
  GtkWidget* box = GTK_WIDGET(g_object_get_data(G_OBJECT(window), "zv-menu-box"));
  // The stored bar is a plain pointer without a reference, so it has to be cleared as soon as the
  // widget is destroyed.
  if (auto* old = GTK_WIDGET(g_object_get_data(G_OBJECT(window), "zv-menu-bar"))) gtk_widget_destroy(old);
  g_object_set_data(G_OBJECT(window), "zv-menu-bar", nullptr);
  // Without this the old shortcuts would go on firing beside the new ones. The group leaves the
  // window first; clearing the data then runs the g_object_unref it was stored with.
  if (auto* old = static_cast<GtkAccelGroup*>(g_object_get_data(G_OBJECT(window), "zv-accel"))) {
    gtk_window_remove_accel_group(GTK_WINDOW(window), old);
    g_object_set_data(G_OBJECT(window), "zv-accel", nullptr);
  }
  auto it = g_window_menus.find(label);
  if (it == g_window_menus.end()) return;
  if (!box) {
    GtkWidget* view = gtk_bin_get_child(GTK_BIN(window));
    box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    if (view) {
      // Removing the view from the window drops the container's reference, which may be the last
      // one. The extra reference keeps the web view alive until the box holds it.
      g_object_ref(view);
      gtk_container_remove(GTK_CONTAINER(window), view);
      gtk_box_pack_end(GTK_BOX(box), view, TRUE, TRUE, 0);
      g_object_unref(view);
    }
    // A GtkWindow has room for a single child, so the box can go in only after the view has been
    // taken out.
    gtk_container_add(GTK_CONTAINER(window), box);
    g_object_set_data(G_OBJECT(window), "zv-menu-box", box);
    gtk_widget_show(box);
  }
  GtkAccelGroup* accel = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(window), accel);
  // Hands the creation reference to the window's data, which releases it at the next rebuild or
  // when the window goes away.
  g_object_set_data_full(G_OBJECT(window), "zv-accel", accel, g_object_unref);
  GtkWidget* bar = gtk_menu_bar_new();
  // The children of the stored entry become the titles on the bar. The entry itself is never
  // drawn, so its text doesn't matter here.
  for (const auto& child : it->second->items) gtk_menu_shell_append(GTK_MENU_SHELL(bar), render_item(child, label, accel));
  // The bar is packed at the start and keeps its natural height, while the view was packed at the
  // end with expand and fills the rest.
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
  g_object_set_data(G_OBJECT(window), "zv-menu-bar", bar);
}

// --- the tray ---

constexpr const char* k_sni_xml = R"xml(<node><interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/><property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/><property name="Status" type="s" access="read"/>
  <property name="WindowId" type="u" access="read"/><property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/><property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/><signal name="NewIcon"/><signal name="NewToolTip"/><signal name="NewMenu"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
</interface></node>)xml";
constexpr const char* k_sni_path = "/StatusNotifierItem";  // where panels look for a tray's item
constexpr const char* k_watcher = "org.kde.StatusNotifierWatcher";

// One tray icon: the state the page sets, followed by what it holds on the session bus. D-Bus
// callbacks carry a raw pointer to this object, so it can't be copied and has to withdraw them all
// when it dies.
struct Tray {
  // Number in the resource table, 0 until tray_op has added the tray there.
  int rid = 0;
  std::string id;
  std::string window;
  std::optional<Image> icon;
  EntryPtr menu;
  std::string tooltip, title, temp_dir;
  bool show_menu_on_left_click = true;
  bool visible = true;

  // An owned reference to the session connection. The ids below stay 0 and the server null until
  // create_tray obtains them, so the destructor also copes with a half-built tray.
  GDBusConnection* bus = nullptr;
  std::string bus_name, path, menu_path;
  guint owner = 0, object = 0, watch = 0;
  DbusmenuServer* menu_server = nullptr;

  Tray() = default;
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;
  // The watch, the name and the object go first because their callbacks point at this Tray. The
  // connection is released last, since unregistering the object still needs it.
  ~Tray() {
    if (watch) g_bus_unwatch_name(watch);
    if (owner) g_bus_unown_name(owner);
    if (object) g_dbus_connection_unregister_object(bus, object);
    if (menu_server) g_object_unref(menu_server);
    if (bus) g_object_unref(bus);
  }

  // Broadcasts to whoever listens. Apart from NewStatus the signals carry no value, so the new
  // state must be stored in the Tray first for a host that reads the property back to find it.
  void signal(const char* name, GVariant* params = nullptr) const {
    g_dbus_connection_emit_signal(bus, nullptr, path.c_str(), "org.kde.StatusNotifierItem", name, params, nullptr);
  }
};

// The owning pointer sits in the resource table; this map only finds trays by id. An entry may
// therefore have expired, and readers have to lock it or test for that.
std::map<std::string, std::weak_ptr<Tray>> g_trays;  // by tray id
// Counts creation attempts and never goes back, so bus names and menu paths aren't reused within
// the process, even after a tray is removed.
int g_tray_serial = 0;
// Parsed from k_sni_xml when the first tray is created, then shared by later ones.
GDBusNodeInfo* g_sni_info = nullptr;

// Builds the icon list of the protocol, with one image or none. An empty list is the valid way to
// say there is no icon.
GVariant* pixmap(const std::optional<Image>& icon) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  if (icon) {
    std::vector<std::uint8_t> argb(icon->rgba.size());  // ARGB32 in network byte order
    for (std::size_t i = 0; i + 3 < icon->rgba.size(); i += 4) {
      // Moves alpha to the front: the RGBA bytes 11 22 33 FF become FF 11 22 33. The loop
      // condition skips an incomplete last pixel, so it never reads past the buffer.
      argb[i] = icon->rgba[i + 3], argb[i + 1] = icon->rgba[i], argb[i + 2] = icon->rgba[i + 1],
      argb[i + 3] = icon->rgba[i + 2];
    }
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    // The @ puts the finished byte array in as it is, and the builder takes over its floating
    // reference.
    g_variant_builder_add(&list, "(ii@ay)", icon->width, icon->height, bytes);
  }
  return g_variant_builder_end(&list);
}

// Answers property reads from the bus. Values come from the Tray at the moment of the call, so a
// changed field needs no copying to be seen, only a signal to make hosts ask again.
GVariant* tray_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                        gpointer user) {
  const auto* t = static_cast<Tray*>(user);
  const std::string p = name;
  if (p == "Category") return g_variant_new_string("ApplicationStatus");
  if (p == "Id") return g_variant_new_string(t->id.c_str());
  if (p == "Title") return g_variant_new_string(t->title.c_str());
  if (p == "Status") return g_variant_new_string(t->visible ? "Active" : "Passive");
  if (p == "WindowId") return g_variant_new_uint32(0);
  if (p == "IconName") return g_variant_new_string("");
  if (p == "IconPixmap") return pixmap(t->icon);
  if (p == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", pixmap(std::nullopt), t->title.c_str(), t->tooltip.c_str());
  // Asks the host to open the menu itself on a primary click. Both parts are needed: with the flag
  // set but no menu this is false, so the click still arrives as Activate and becomes an event.
  if (p == "ItemIsMenu") return g_variant_new_boolean(t->show_menu_on_left_click && t->menu);
  // An object path can't be empty, so "/" stands for having no menu.
  if (p == "Menu") return g_variant_new_object_path(t->menu ? t->menu_path.c_str() : "/");
  return nullptr;
}

// Opens the tray's menu from our side, for hosts that send a call instead of showing the exported
// menu. Shortcuts are display only here, because there is no window to bind them to.
void popup_at_pointer(const Tray& t) {
  if (!t.menu) return;
  GtkWidget* menu = render_menu(*t.menu, t.window, nullptr);
  // No widget owns this menu, so the floating reference is taken here and given back after the
  // menu closes.
  g_object_ref_sink(menu);
  // GTK closes the menu before it activates the chosen item. Dropping the reference in an idle
  // callback keeps the item and its click data alive until that activation is done.
  g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* m, gpointer) {
    g_idle_add([](gpointer p) -> gboolean { g_object_unref(p); return G_SOURCE_REMOVE; }, m);
  }), nullptr);
  gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
}

// A host reports a finished click, with no separate press and release, so the page gets a single
// event per click with the state "Up".
void tray_event(const Tray& t, const char* button, int x, int y) {
  g_windows.host->emit(k_tray_event,
                       {{"id", t.id}, {"type", "Click"}, {"button", button}, {"buttonState", "Up"},
                        {"position", {{"x", x}, {"y", y}}}},
                       t.window);
}

// Handles the calls a host makes on the item. Events and popups are started first and the reply
// goes out at the end on every path, including for Scroll, which has no other effect.
void tray_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
               GDBusMethodInvocation* invocation, gpointer user) {
  const auto* t = static_cast<Tray*>(user);
  const std::string m = method;
  gint x = 0, y = 0;
  // Scroll takes an integer and a string, so unpacking it as two integers would not match its
  // signature.
  if (m != "Scroll") g_variant_get(params, "(ii)", &x, &y);
  if (m == "Activate") {
    // A host that shows the menu itself never sends this while ItemIsMenu is set.
    if (t->show_menu_on_left_click && t->menu) popup_at_pointer(*t);
    else tray_event(*t, "Left", x, y);
  } else if (m == "SecondaryActivate") {
    tray_event(*t, "Middle", x, y);
  } else if (m == "ContextMenu") {
    // Does nothing when there is no menu; the event below is sent in both cases. The popup call
    // returns at once, so the event doesn't wait for the menu to close.
    popup_at_pointer(*t);
    tray_event(*t, "Right", x, y);
  }
  // Without a reply the host would wait until its call times out. Null stands for the empty result
  // these methods declare.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// A name tells the panel to look at the usual path; a path, to look there on this connection.
void register_with_watcher(Tray& t) {
  // In process 4321 the first tray sends "org.kde.StatusNotifierItem-4321-1", and a second one
  // beside it sends "/StatusNotifierItem/2".
  const std::string& service = t.path == k_sni_path ? t.bus_name : t.path;
  // Sent without waiting and without looking at the answer. If no watcher is running the call just
  // fails, and the name watch set up in create_tray repeats it when one appears.
  g_dbus_connection_call(t.bus, k_watcher, "/StatusNotifierWatcher", k_watcher, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", service.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         nullptr, nullptr);
}

// In an exported label a single underscore marks the access key and a double one is a literal
// underscore, so "save_as" is sent as "save__as".
std::string escape_mnemonic(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

// The counterpart of render_item for the exported menu. It returns a reference the caller owns;
// the parent takes its own on append, so callers drop theirs afterwards.
DbusmenuMenuitem* exported_item(const EntryPtr& e, const std::string& window) {
  DbusmenuMenuitem* mi = dbusmenu_menuitem_new();
  if (e->kind == MenuKind::separator) {
    dbusmenu_menuitem_property_set(mi, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
    return mi;
  }
  dbusmenu_menuitem_property_set(mi, DBUSMENU_MENUITEM_PROP_LABEL, escape_mnemonic(e->text).c_str());
  dbusmenu_menuitem_property_set_bool(mi, DBUSMENU_MENUITEM_PROP_ENABLED, e->enabled);
  if (e->kind == MenuKind::check) {
    dbusmenu_menuitem_property_set(mi, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
    dbusmenu_menuitem_property_set_int(mi, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                       e->checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                  : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
  }
  // The menu is drawn by another process, so the icon travels as PNG bytes. If encoding fails, the
  // item is exported without an icon.
  if (e->icon) {
    GdkPixbuf* pixbuf = pixbuf_of(*e->icon);
    gchar* png = nullptr;
    gsize size = 0;
    if (gdk_pixbuf_save_to_buffer(pixbuf, &png, &size, "png", nullptr, nullptr)) {
      dbusmenu_menuitem_property_set_byte_array(mi, DBUSMENU_MENUITEM_PROP_ICON_DATA,
                                                reinterpret_cast<const guchar*>(png), size);
      g_free(png);
    }
    g_object_unref(pixbuf);
  }
  if (e->kind == MenuKind::submenu) {
    // Tells the host to present the children as a submenu. Such an item returns below without a
    // click handler, as in render_item.
    dbusmenu_menuitem_property_set(mi, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY, DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
    for (const auto& child : e->items) {
      DbusmenuMenuitem* c = exported_item(child, window);
      dbusmenu_menuitem_child_append(mi, c);
      g_object_unref(c);
    }
    return mi;
  }
  // The host reports only that the item was clicked, not a new check state, hence nullopt:
  // activate then inverts the stored mark, and its idle refresh exports the menu again with the
  // new one.
  g_signal_connect_data(mi, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(+[](DbusmenuMenuitem*, guint, gpointer data) {
    auto* d = static_cast<ActivateData*>(data);
    if (auto entry = d->entry.lock()) activate(entry, d->window, std::nullopt);
  }), new ActivateData{e, window}, free_activate_data, GConnectFlags{});
  return mi;
}

// Replaces the whole exported tree under an unchanged path. A tray without a menu gets an empty
// root, which clears whatever was exported before.
void export_menu(Tray& t) {
  if (!t.menu_server) return;
  DbusmenuMenuitem* root = dbusmenu_menuitem_new();
  if (t.menu) {
    for (const auto& child : t.menu->items) {
      DbusmenuMenuitem* c = exported_item(child, t.window);
      dbusmenu_menuitem_child_append(root, c);
      g_object_unref(c);
    }
  }
  dbusmenu_server_set_root(t.menu_server, root);
  g_object_unref(root);
}

// Puts a new tray on the bus: object and menu server first, then the name. The name callback
// arrives later from the main loop, so tray_op has filled in icon, menu and texts before the
// watcher is told.
std::expected<std::shared_ptr<Tray>, std::string> create_tray(const std::string& id, const std::string& window) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::string why = error ? error->message : "no session bus";
    if (error) g_error_free(error);
    return std::unexpected("the tray icon needs the session bus: " + why);
  }
  auto t = std::make_shared<Tray>();
  t->id = id;
  t->window = window;
  // From here the Tray owns the connection reference, so the error return further down releases it
  // through the destructor.
  t->bus = bus;
  const int serial = ++g_tray_serial;
  t->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(serial);
  t->menu_path = "/MenuBar/" + std::to_string(serial);
  // One connection holds every tray of the program, so only the first gets the usual path.
  bool usual_path_free = true;
  // The path becomes free again once its tray is gone. With trays 1 and 2 alive, the second sits
  // at "/StatusNotifierItem/2"; after the first is removed, a third gets the usual path.
  for (const auto& [other_id, weak] : g_trays)
    if (auto other = weak.lock(); other && other->path == k_sni_path) usual_path_free = false;
  t->path = usual_path_free ? std::string(k_sni_path) : std::string(k_sni_path) + "/" + std::to_string(serial);
  if (!g_sni_info) g_sni_info = g_dbus_node_info_new_for_xml(k_sni_xml, nullptr);
  static const GDBusInterfaceVTable vtable{tray_call, tray_property, nullptr, {}};
  // The tray is passed as a raw pointer without a reference; the destructor's unregister call is
  // what ends its use.
  t->object = g_dbus_connection_register_object(bus, t->path.c_str(), g_sni_info->interfaces[0], &vtable, t.get(), nullptr, &error);
  if (!t->object) {
    std::string why = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return std::unexpected("the tray icon could not be exported: " + why);
  }
  t->menu_server = dbusmenu_server_new(t->menu_path.c_str());
  // A shared pointer in the callbacks would keep the tray alive for as long as it is registered,
  // and so its destructor would never run.
  Tray* raw = t.get();
  // Registration waits until the name is acquired, because the watcher may be given that very name
  // to find the item by.
  t->owner = g_bus_own_name_on_connection(
      bus, t->bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, gpointer user) { register_with_watcher(*static_cast<Tray*>(user)); }, nullptr,
      raw, nullptr);
  // A panel that starts later (or restarts) learns of the icon too.
  t->watch = g_bus_watch_name_on_connection(
      bus, k_watcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, gpointer user) { register_with_watcher(*static_cast<Tray*>(user)); },
      nullptr, raw, nullptr);
  return t;
}

// Brings the bars and exported menus in line with the entries. An entry can sit in several menus
// at once, so all of them are rebuilt without tracking which one changed.
void refresh_all() {
  for (const auto& [label, menu] : g_window_menus) render_window_menu(label);
  for (auto& [id, weak] : g_trays)
    if (auto t = weak.lock()) export_menu(*t);
}

// --- operations ---

std::optional<int> rid_of(const Json& args, const char* key = "rid") {
  // A missing key, a null or a value of another type gives nullopt. icon_arg and menu_arg take
  // that as "none", the other callers as "not found".
  auto it = args.find(key);
  if (it == args.end()) return std::nullopt;
  if (it->is_number_integer()) return it->get<int>();
  // [rid, kind] as the page names menu items
  if (it->is_array() && !it->empty() && (*it)[0].is_number_integer()) return (*it)[0].get<int>();
  return std::nullopt;
}

EntryPtr entry_of(const Json& args, const std::string& caller, const char* key = "rid") {
  auto rid = rid_of(args, key);
  return rid ? g_windows.host->resources().get<MenuEntry>(*rid, caller) : nullptr;
}

// All or nothing: one unknown item fails the whole list. A missing "items" key counts as an empty
// list.
std::expected<std::vector<EntryPtr>, std::string> entries_of(const Json& args, const std::string& caller) {
  std::vector<EntryPtr> out;
  const Json items = args.value("items", Json::array());
  if (!items.is_array()) return std::unexpected("items must be a list");
  for (const auto& item : items) {
    // Wrapping the element in an object lets rid_of accept both forms, so 7 and [7, "check"] name
    // the same item.
    auto rid = rid_of(Json{{"rid", item}});
    auto e = rid ? g_windows.host->resources().get<MenuEntry>(*rid, caller) : nullptr;
    if (!e) return std::unexpected("menu item not found");
    out.push_back(e);
  }
  return out;
}

Json pair(const MenuEntry& e) { return Json::array({e.rid, std::string(menu_kind_name(e.kind))}); }

// A value of another type counts as missing, so a caller's value_or covers both cases.
std::optional<std::string> text_arg(const Json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? std::optional(it->get<std::string>()) : std::nullopt;
}

// The one place where entries come into being. It records the creating window, to which clicks are
// reported later.
EntryPtr add_entry(const std::string& caller, MenuEntry e) {
  auto entry = std::make_shared<MenuEntry>(std::move(e));
  entry->window = caller;
  entry->rid = g_windows.host->resources().add(caller, entry);
  // The default id needs the number just assigned: entry 12 becomes "zv-menu-12". menu_op refuses
  // that prefix from pages, so a chosen id can't collide with it.
  if (entry->id.empty()) entry->id = "zv-menu-" + std::to_string(entry->rid);
  return entry;
}

EntryPtr predefined(const std::string& caller, const char* text, const char* action, const char* accelerator = "") {
  return add_entry(caller, {.kind = MenuKind::predefined, .text = text, .accelerator = accelerator, .action = action});
}

// Every node is registered as a resource of the caller, so the page can look up and change the
// parts of the default menu like its own.
EntryPtr default_menu(const std::string& caller) {
  auto file = add_entry(caller, {.kind = MenuKind::submenu, .text = "File"});
  file->items = {predefined(caller, "Close Window", "close_window", "CmdOrCtrl+W")};
  auto edit = add_entry(caller, {.kind = MenuKind::submenu, .text = "Edit"});
  edit->items = {predefined(caller, "Undo", "undo", "CmdOrCtrl+Z"), predefined(caller, "Redo", "redo", "CmdOrCtrl+Shift+Z"),
                 add_entry(caller, {.kind = MenuKind::separator}), predefined(caller, "Cut", "cut", "CmdOrCtrl+X"),
                 predefined(caller, "Copy", "copy", "CmdOrCtrl+C"), predefined(caller, "Paste", "paste", "CmdOrCtrl+V"),
                 predefined(caller, "Select All", "select_all", "CmdOrCtrl+A")};
  auto menu = add_entry(caller, {.kind = MenuKind::submenu});
  menu->items = {file, edit};
  return menu;
}

// Opens a context menu and returns at once. The choice arrives later through activate, with the
// label of the window it was opened in.
Result popup(const EntryPtr& menu, const Json& args, const std::string& caller) {
  if (menu->kind != MenuKind::submenu) return std::unexpected("only a menu can be opened");
  const std::string label = text_arg(args, "window").value_or(caller);
  GtkWidget* window = g_windows.window(label);
  if (!window) return std::unexpected("window not found: " + label);
  GtkWidget* shown = render_menu(*menu, label, nullptr);
  // Gives the floating menu an owner, which is why it is destroyed after closing and not merely
  // unreferenced as in popup_at_pointer. The idle callback has the same purpose there and here.
  gtk_menu_attach_to_widget(GTK_MENU(shown), window, nullptr);
  g_signal_connect(shown, "deactivate", G_CALLBACK(+[](GtkMenuShell* m, gpointer) {
    g_idle_add([](gpointer p) -> gboolean { gtk_widget_destroy(GTK_WIDGET(p)); return G_SOURCE_REMOVE; }, m);
  }), nullptr);
  const Json at = args.value("at", Json());
  // A position can only be used once the window has its GDK window; otherwise the menu opens at
  // the pointer.
  if (at.is_object() && gtk_widget_get_window(window)) {
    // A one-pixel rectangle on which the menu's top left corner is placed. A missing coordinate
    // counts as 0, so {"x": 30} opens at 30, 0.
    GdkRectangle rect{at.value("x", 0), at.value("y", 0), 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(shown), gtk_widget_get_window(window), &rect, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(shown), nullptr);
  }
  return Json();
}

// Changes the shared entry and then redraws, so each menu holding it shows the result. An error
// returns before the redraw.
Result menu_change(const std::string& op, const Json& args, const std::string& caller) {
  auto e = entry_of(args, caller);
  if (!e) return std::unexpected("menu item not found");
  if (op == "append" || op == "prepend" || op == "insert") {
    auto items = entries_of(args, caller);
    if (!items) return std::unexpected(items.error());
    // Stays empty for append, is 0 for prepend and takes the given position for insert.
    std::optional<std::size_t> at;
    if (op == "prepend") at = 0;
    if (op == "insert") {
      const int position = args.value("position", -1);
      // A missing position reads as -1 and is refused here too. The check must precede the cast,
      // which would turn a negative number into a huge index.
      if (position < 0) return std::unexpected("missing position argument");
      at = static_cast<std::size_t>(position);
    }
    auto done = menu_insert(*e, std::move(*items), at);
    if (!done) return std::unexpected(done.error());
  } else if (op == "remove") {
    auto item = entry_of(args, caller, "item");
    if (!item) return std::unexpected("menu item not found");
    if (auto done = menu_remove(*e, *item); !done) return std::unexpected(done.error());
  } else if (op == "remove_at") {
    const int position = args.value("position", -1);
    if (position < 0) return std::unexpected("missing position argument");
    if (auto done = menu_remove_at(*e, static_cast<std::size_t>(position)); !done) return std::unexpected(done.error());
  } else if (op == "set_text") {
    e->text = text_arg(args, "text").value_or("");
  } else if (op == "set_enabled") {
    e->enabled = args.value("enabled", true);
  } else if (op == "set_checked") {
    if (e->kind != MenuKind::check) return std::unexpected("only a check item has a check mark");
    e->checked = args.value("checked", false);
  } else if (op == "set_accelerator") {
    const auto accelerator = text_arg(args, "accelerator").value_or("");
    // Checked before it is stored, so a bad string leaves the old shortcut in place. An empty one
    // removes the shortcut.
    if (!accelerator.empty())
      if (auto parsed = gtk_accelerator(accelerator); !parsed) return std::unexpected(parsed.error());
    e->accelerator = accelerator;
  } else if (op == "set_icon") {
    auto rid = rid_of(args, "icon");
    // No icon argument means that the current icon is taken away.
    if (!rid) {
      e->icon.reset();
    } else {
      auto image = g_windows.host->resources().get<Image>(*rid, caller);
      if (!image) return std::unexpected("image not found");
      e->icon = *image;
    }
  } else {
    return std::unexpected("Command menu." + op + " not found");
  }
  refresh_all();
  return Json();
}

std::shared_ptr<Tray> tray_of(const Json& args, const std::string& caller) {
  auto rid = rid_of(args);
  return rid ? g_windows.host->resources().get<Tray>(*rid, caller) : nullptr;
}

// Keeps "no icon given" apart from "icon not found": the first is a success holding an empty
// optional, the second an error. This is how set_icon without an icon clears it.
std::expected<std::optional<Image>, std::string> icon_arg(const Json& args, const std::string& caller) {
  auto rid = rid_of(args, "icon");
  if (!rid) return std::optional<Image>();
  auto image = g_windows.host->resources().get<Image>(*rid, caller);
  if (!image) return std::unexpected("image not found");
  return std::optional<Image>(*image);
}

// Follows the same scheme as icon_arg: a null pointer inside a success means no menu. Only entries
// of kind submenu can serve as the root.
std::expected<EntryPtr, std::string> menu_arg(const Json& args, const std::string& caller) {
  auto rid = rid_of(args, "menu");
  if (!rid) return EntryPtr();
  auto menu = g_windows.host->resources().get<MenuEntry>(*rid, caller);
  if (!menu || menu->kind != MenuKind::submenu) return std::unexpected("menu not found");
  return menu;
}

}  // namespace

void install_menus(MenuWindows windows) { g_windows = std::move(windows); }

// Drops only this file's references to window menus and its lookup of trays; the trays themselves
// are held by the resource table.
void shutdown_menus() {
  g_window_menus.clear();
  g_trays.clear();
}

void forget_window_menu(const std::string& label) {
  // The entry is erased first, so the render call finds no menu and merely takes down the bar and
  // its shortcuts. A label without a menu costs nothing.
  if (g_window_menus.erase(label)) render_window_menu(label);
}

// Operations that need no existing entry are handled first, then the entry is looked up for the
// rest. Names not matched here fall through to menu_change, which rejects unknown ones.
Result menu_op(const std::string& op, const Json& args, const std::string& caller) {
  if (op == "new") {
    const Json options = args.value("options", Json::object());
    auto kind = menu_kind_from(args.value("kind", "item"));
    // Pages can't create predefined entries with "new"; those come from create_default.
    if (!kind || *kind == MenuKind::predefined) return std::unexpected("unknown menu item kind");
    MenuEntry e{.kind = *kind};
    e.id = text_arg(options, "id").value_or("");
    e.text = text_arg(options, "text").value_or("");
    e.enabled = options.value("enabled", true) != false;
    if (options.contains("checked") && options["checked"].is_boolean()) e.checked = options["checked"].get<bool>();
    e.accelerator = text_arg(options, "accelerator").value_or("");
    if (!e.accelerator.empty())
      if (auto parsed = gtk_accelerator(e.accelerator); !parsed) return std::unexpected(parsed.error());
    if (!e.id.empty() && std::string_view(e.id).starts_with("zv-menu-")) return std::unexpected("menu ids starting with zv-menu- are reserved");
    auto items = entries_of(options, caller);
    if (!items) return std::unexpected(items.error());
    if (!items->empty() && *kind != MenuKind::submenu) return std::unexpected("only a menu or submenu holds items");
    // Every check comes before this point, so a refused request leaves nothing behind in the
    // resource table.
    auto entry = add_entry(caller, std::move(e));
    entry->items = std::move(*items);
    return Json::array({entry->rid, entry->id});
  }
  if (op == "create_default") {
    auto menu = default_menu(caller);
    return Json::array({menu->rid, menu->id});
  }
  // Help and window-list menus exist on macOS only; elsewhere there is nothing to install.
  if (op == "set_as_help_menu" || op == "set_as_windows_menu") return Json();

  auto e = entry_of(args, caller);
  if (!e) return std::unexpected("menu item not found");
  if (op == "items") {
    Json out = Json::array();
    for (const auto& child : e->items) out.push_back(pair(*child));
    return out;
  }
  if (op == "get") {
    // An id that isn't found gives null, not an error.
    auto found = menu_find(*e, args.value("id", ""));
    return found ? pair(*found) : Json();
  }
  if (op == "text") return e->text;
  if (op == "is_enabled") return e->enabled;
  if (op == "is_checked") {
    if (e->kind != MenuKind::check) return std::unexpected("only a check item has a check mark");
    return e->checked;
  }
  if (op == "popup") return popup(e, args, caller);
  if (op == "set_as_window_menu" || op == "set_as_app_menu") {
    if (e->kind != MenuKind::submenu) return std::unexpected("only a menu can be a window menu");
    // Without a global menu bar, the application menu is every window's menu.
    std::vector<std::string> labels;
    if (op == "set_as_app_menu") labels = g_windows.labels();
    else labels = {text_arg(args, "window").value_or(caller)};
    for (const auto& label : labels) {
      if (!g_windows.window(label)) return std::unexpected("window not found: " + label);
      // Windows given the same menu share one entry, so a later change to it shows in each of
      // them. Setting another menu for a label replaces this one.
      g_window_menus[label] = e;
      render_window_menu(label);
    }
    return Json();
  }
  return menu_change(op, args, caller);
}

Result tray_op(const std::string& op, const Json& args, const std::string& caller) {
  auto& resources = g_windows.host->resources();
  if (op == "new") {
    const Json options = args.value("options", Json::object());
    // Icon and menu are resolved before create_tray, so a wrong argument fails without anything
    // having appeared on the bus.
    auto icon = icon_arg(options, caller);
    if (!icon) return std::unexpected(icon.error());
    auto menu = menu_arg(options, caller);
    if (!menu) return std::unexpected(menu.error());
    std::string id = text_arg(options, "id").value_or("");
    // create_tray increments the counter before using it, so the id carries the same number as the
    // bus name: with the counter at 2 this gives "zv-tray-3".
    if (id.empty()) id = "zv-tray-" + std::to_string(g_tray_serial + 1);
    // An expired entry counts as free, so the id of a tray that is gone can be used again.
    if (auto it = g_trays.find(id); it != g_trays.end() && !it->second.expired())
      return std::unexpected("a tray icon with the id " + id + " exists already");
    auto t = create_tray(id, caller);
    if (!t) return std::unexpected(t.error());
    auto& tray = **t;
    tray.icon = std::move(*icon);
    tray.menu = std::move(*menu);
    tray.tooltip = text_arg(options, "tooltip").value_or("");
    tray.title = text_arg(options, "title").value_or("");
    tray.show_menu_on_left_click = options.value("show_menu_on_left_click", true) != false;
    export_menu(tray);
    // The resource table takes the owning reference here; g_trays below gets only a weak one.
    tray.rid = resources.add(caller, *t);
    g_trays[id] = *t;
    return Json::array({tray.rid, id});
  }
  if (op == "get_by_id" || op == "remove_by_id") {
    const std::string id = args.value("id", "");
    auto it = g_trays.find(id);
    auto t = it == g_trays.end() ? nullptr : it->second.lock();
    // Another page's tray is not this page's to see.
    if (!t || t->window != caller) {
      if (op == "get_by_id") return Json();
      return std::unexpected("tray icon not found: " + id);
    }
    if (op == "get_by_id") return t->rid;
    // The local pointer still holds the tray while both tables let go of it. Its destructor takes
    // it off the bus once the last reference is gone.
    g_trays.erase(it);
    resources.remove(t->rid, caller);
    return Json();
  }
  auto t = tray_of(args, caller);
  if (!t) return std::unexpected("tray icon not found");
  if (op == "set_icon" || op == "set_icon_with_as_template") {
    auto icon = icon_arg(args, caller);
    if (!icon) return std::unexpected(icon.error());
    t->icon = std::move(*icon);
    t->signal("NewIcon");
  } else if (op == "set_icon_as_template") {
    // Template images are a macOS notion; the icon stays as it is.
  } else if (op == "set_menu") {
    auto menu = menu_arg(args, caller);
    if (!menu) return std::unexpected(menu.error());
    t->menu = std::move(*menu);
    // The new tree is in place before the signal, so a host that reacts at once already reads the
    // new menu.
    export_menu(*t);
    t->signal("NewMenu");
  } else if (op == "set_show_menu_on_left_click") {
    // No signal is sent for this one. The flag is read afresh on each Activate and on each read of
    // ItemIsMenu.
    t->show_menu_on_left_click = args.value("value", true) != false;
  } else if (op == "set_temp_dir_path") {
    // The icon goes over the bus as pixels, so no icon file is ever written; kept for the record.
    t->temp_dir = text_arg(args, "path").value_or("");
  } else if (op == "set_title") {
    t->title = text_arg(args, "title").value_or("");
    t->signal("NewTitle");
  } else if (op == "set_tooltip") {
    t->tooltip = text_arg(args, "tooltip").value_or("");
    t->signal("NewToolTip");
  } else if (op == "set_visible") {
    // Hiding only changes the reported status. The tray keeps its name, object and menu on the
    // bus, and showing it again needs no new registration.
    t->visible = args.value("visible", true) != false;
    t->signal("NewStatus", g_variant_new("(s)", t->visible ? "Active" : "Passive"));
  } else {
    return std::unexpected("Command tray." + op + " not found");
  }
  return Json();
}

}  // namespace framework
