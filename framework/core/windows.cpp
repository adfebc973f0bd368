// The window and web-view commands, and how a hidden window keeps its view mapped.
#include "framework/core/gtk_runtime.hpp"
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <utility>

namespace framework::gtk {
namespace {

Json monitor_json(GdkMonitor* m) {
  if (!m) return Json();
  GdkRectangle g;
  gdk_monitor_get_geometry(m, &g);
  const int scale = gdk_monitor_get_scale_factor(m);
  const char* model = gdk_monitor_get_model(m);
  return {{"name", model ? Json(model) : Json()},
          {"position", {{"x", g.x * scale}, {"y", g.y * scale}}},
          {"size", {{"width", g.width * scale}, {"height", g.height * scale}}},
          {"scaleFactor", scale}};
}

}  // namespace

void request_close(Runtime& rt, Window& w) {
  auto it = w.listeners.find(k_close_requested);
  if (it != w.listeners.end() && it->second > 0) {
    rt.deliver(k_close_requested, {{"label", w.def.label}}, w.def.label);
  } else if (w.window) {
    gtk_widget_destroy(w.window);
  }
}

namespace {

// WebKitGTK treats the page of an unmapped view as gone from the screen: it holds back media
// capture (getUserMedia never settles) until the view is mapped again. The recording session runs
// in the main window while the page has hidden it for the floating bar, so a window the page
// hides keeps its view mapped in an unmanaged window far off screen, and gets it back when shown.
// X11 only: elsewhere such a window cannot be placed off screen. UI thread only.
void park_view(Window& w) {
  if (!w.window || !w.view || w.parking) return;
#ifdef GDK_WINDOWING_X11
  if (!GDK_IS_X11_DISPLAY(gtk_widget_get_display(w.window))) return;
#else
  return;
#endif
  GtkAllocation size;
  gtk_widget_get_allocation(GTK_WIDGET(w.view), &size);
  GtkWidget* view = GTK_WIDGET(g_object_ref(w.view));
  gtk_container_remove(GTK_CONTAINER(w.window), view);
  w.parking = gtk_window_new(GTK_WINDOW_POPUP);
  GtkWindow* parking = GTK_WINDOW(w.parking);
  gtk_window_set_default_size(parking, std::max(size.width, 1), std::max(size.height, 1));
  gtk_window_move(parking, -20000, -20000);
  gtk_window_set_accept_focus(parking, FALSE);
  gtk_container_add(GTK_CONTAINER(w.parking), view);
  gtk_widget_show_all(w.parking);
  g_object_unref(view);
}

void unpark_view(Window& w) {
  if (!w.window || !w.parking) return;
  GtkWidget* view = GTK_WIDGET(g_object_ref(w.view));
  gtk_container_remove(GTK_CONTAINER(w.parking), view);
  gtk_widget_destroy(std::exchange(w.parking, nullptr));
  gtk_container_add(GTK_CONTAINER(w.window), view);
  g_object_unref(view);
}

}  // namespace

// Windows hidden at start load their page once the first window has painted its first content,
// so their web work never delays that paint; a page that shows such a window, or a first page
// that never paints, loads it at once. UI thread only.
void load_page(Window& w, const std::string& url) {
  w.shell_load = url;
  webkit_web_view_load_uri(w.view, url.c_str());
}

void load_deferred(Window& w) {
  if (w.deferred_url.empty() || !w.view) return;
  load_page(w, std::exchange(w.deferred_url, std::string()));
}

void load_all_deferred() {
  if (!g_runtime) return;
  for (auto& w : g_runtime->windows) load_deferred(*w);
}

std::expected<Json, std::string> window_op(Runtime& rt, const std::string& op, const Json& args,
                                           Window& caller) {
  if (op == "list") {
    Json out = Json::array();
    for (auto& w : rt.windows)
      if (w->window) out.push_back(w->def.label);
    return out;
  }
  GdkDisplay* display = gdk_display_get_default();
  if (op == "primary_monitor") {
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    return monitor_json(m);
  }
  if (op == "available_monitors") {
    Json out = Json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
      out.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    return out;
  }
  if (op == "monitor_from_point") {
    return monitor_json(gdk_display_get_monitor_at_point(display, args.value("x", 0), args.value("y", 0)));
  }
  if (op == "cursor_position") {
    int x = 0, y = 0;
    if (GdkSeat* seat = gdk_display_get_default_seat(display))
      gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    return Json{{"x", x}, {"y", y}};
  }

  const std::string label = args.value("label", caller.def.label);
  Window* w = rt.find(label);
  if (!w) return std::unexpected("window not found: " + label);
  GtkWindow* gw = GTK_WINDOW(w->window);
  GdkWindow* gdkw = gtk_widget_get_window(w->window);
  const int scale = gtk_widget_get_scale_factor(w->window);
  const auto state = gdkw ? gdk_window_get_state(gdkw) : GdkWindowState{};

  if (op == "current_monitor") return gdkw ? monitor_json(gdk_display_get_monitor_at_window(display, gdkw)) : Json();
  if (op == "title") return std::string(gtk_window_get_title(gw) ? gtk_window_get_title(gw) : "");
  if (op == "theme") {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark ? "dark" : "light";
  }
  if (op == "scale_factor") return scale;
  if (op == "inner_position" || op == "outer_position") {
    int x = 0, y = 0;
    if (op == "inner_position" && gdkw) gdk_window_get_origin(gdkw, &x, &y);
    else gtk_window_get_position(gw, &x, &y);
    return Json{{"x", x * scale}, {"y", y * scale}};
  }
  if (op == "inner_size" || op == "outer_size") {
    int width = 0, height = 0;
    gtk_window_get_size(gw, &width, &height);
    if (op == "outer_size" && gdkw) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdkw, &frame);
      width = std::max(width, frame.width), height = std::max(height, frame.height);
    }
    return Json{{"width", width * scale}, {"height", height * scale}};
  }
  if (op == "is_visible") return static_cast<bool>(gtk_widget_get_visible(w->window));
  if (op == "is_focused") return static_cast<bool>(gtk_window_is_active(gw));
  if (op == "is_maximized") return static_cast<bool>(gtk_window_is_maximized(gw));
  if (op == "is_minimized") return (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  if (op == "is_fullscreen") return (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (op == "is_decorated") return static_cast<bool>(gtk_window_get_decorated(gw));
  if (op == "is_resizable") return static_cast<bool>(gtk_window_get_resizable(gw));
  if (op == "is_maximizable") return w->def.maximizable && gtk_window_get_resizable(gw);
  if (op == "is_minimizable") return w->def.minimizable;
  if (op == "is_closable") return static_cast<bool>(gtk_window_get_deletable(gw));
  if (op == "is_enabled") return static_cast<bool>(gtk_widget_is_sensitive(w->window));
  if (op == "is_always_on_top") return w->always_on_top;
  if (op == "activity_name" || op == "scene_identifier") return std::unexpected("window." + op + " is for mobile platforms");

  if (op == "show") {
    load_deferred(*w);
    unpark_view(*w);
    gtk_widget_show_all(w->window);
    return Json();
  }
  if (op == "hide") {
    park_view(*w);
    gtk_widget_hide(w->window);
    return Json();
  }
  if (op == "set_focus") {
    load_deferred(*w);
    unpark_view(*w);
    gtk_widget_show_all(w->window);
    gtk_window_present(gw);
    return Json();
  }
  if (op == "set_position") {
    gtk_window_move(gw, args.value("x", 0), args.value("y", 0));
    return Json();
  }
  if (op == "set_size") {
    const int width = args.value("width", 0), height = args.value("height", 0);
    if (width <= 0 || height <= 0) return std::unexpected("invalid window size");
    if (!gtk_window_get_resizable(gw)) gtk_widget_set_size_request(w->window, width, height);
    gtk_window_resize(gw, width, height);
    return Json();
  }
  if (op == "center") {
    GdkMonitor* m = gdkw ? gdk_display_get_monitor_at_window(display, gdkw) : gdk_display_get_primary_monitor(display);
    if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    if (!m) return std::unexpected("no monitor to centre on");
    GdkRectangle area;
    gdk_monitor_get_workarea(m, &area);
    int width = 0, height = 0;
    gtk_window_get_size(gw, &width, &height);
    gtk_window_move(gw, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
    return Json();
  }
  if (op == "set_always_on_top") {
    w->always_on_top = args.value("value", false);
    gtk_window_set_keep_above(gw, w->always_on_top);
    return Json();
  }
  if (op == "close") {
    request_close(rt, *w);
    return Json();
  }
  if (op == "destroy") {
    gtk_widget_destroy(w->window);
    return Json();
  }
  if (op == "start_dragging") {
    int x = 0, y = 0;
    if (GdkSeat* seat = gdk_display_get_default_seat(display))
      gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    gtk_window_begin_move_drag(gw, 1, x, y, gtk_get_current_event_time());
    return Json();
  }
  if (op == "internal_toggle_maximize") {
    if (!gtk_window_get_resizable(gw) || !w->def.maximizable) return Json();
    if (gtk_window_is_maximized(gw)) gtk_window_unmaximize(gw);
    else gtk_window_maximize(gw);
    return Json();
  }
  return std::unexpected("Command window." + op + " not found");
}

std::expected<Json, std::string> webview_op(Runtime& rt, const std::string& op, const Json& args, Window& caller) {
  if (op == "list") {
    Json out = Json::array();
    for (auto& w : rt.windows)
      if (w->view) out.push_back(w->def.label);
    return out;
  }
  Window* w = rt.find(args.value("label", caller.def.label));
  if (!w || !w->view) return std::unexpected("web view not found");
  GtkAllocation a;
  gtk_widget_get_allocation(GTK_WIDGET(w->view), &a);
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w->view));
  if (op == "position") return Json{{"x", a.x * scale}, {"y", a.y * scale}};
  if (op == "size") return Json{{"width", a.width * scale}, {"height", a.height * scale}};
  if (op == "collect_garbage") {
    // Handled in the web process by the module of web_process_dir.
    if (rt.options.web_process_dir.empty()) return std::unexpected("the web process module is missing");
    webkit_web_view_send_message_to_page(w->view, webkit_user_message_new("collect-garbage", nullptr), nullptr,
                                         nullptr, nullptr);
    return Json();
  }
  if (op == "toggle_devtools") {
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(w->view);
    if (!webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(w->view)))
      return std::unexpected("the developer tools are off in this build");
    if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector))
      webkit_web_inspector_close(inspector);
    else
      webkit_web_inspector_show(inspector);
    return Json();
  }
  return std::unexpected("Command webview." + op + " not found");
}

}  // namespace framework::gtk
