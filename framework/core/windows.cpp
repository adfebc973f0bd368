// The window and web-view commands, and how a hidden window keeps its view mapped.
#include "framework/core/gtk_runtime.hpp"
#include "framework/op_table.hpp"
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <utility>

namespace framework::gtk {
namespace {

// GDK reports geometry in application pixels, so position and size are multiplied by the monitor's
// scale factor: a 1920x1080 geometry at scale 2 is given out as 3840x2160. A null monitor becomes
// a null value, which callers return as a normal answer, not as an error.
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

// With a listener for the close event, the page only gets the event and the window stays open
// until something destroys it. Without one, the widget is destroyed at once.
void request_close(Runtime& rt, Window& w) {
  auto it = w.listeners.find(k_close_requested);
  // An entry with a count of zero is treated as no listener, so finding the key alone is not
  // enough to hold the window open.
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
  // The test on `parking` makes a second hide harmless: it would otherwise replace the pointer to
  // the window that already holds the view.
  if (!w.window || !w.view || w.parking) return;
#ifdef GDK_WINDOWING_X11
  // On other displays the view stays in its window and is unmapped along with it when the window
  // is hidden.
  if (!GDK_IS_X11_DISPLAY(gtk_widget_get_display(w.window))) return;
#else
  return;
#endif
  GtkAllocation size;
  gtk_widget_get_allocation(GTK_WIDGET(w.view), &size);
  // Removing a widget drops the container's reference. This extra one keeps the view alive between
  // the two containers and is released once the parking window holds it.
  GtkWidget* view = GTK_WIDGET(g_object_ref(w.view));
  gtk_container_remove(GTK_CONTAINER(w.window), view);
  // A popup window is not managed by the window manager, so it can stay at the far off-screen
  // position set below.
  w.parking = gtk_window_new(GTK_WINDOW_POPUP);
  GtkWindow* parking = GTK_WINDOW(w.parking);
  // The view's last size carries over, so parking does not by itself make the page lay out at
  // another size. Each side is kept at 1 or more.
  gtk_window_set_default_size(parking, std::max(size.width, 1), std::max(size.height, 1));
  gtk_window_move(parking, -20000, -20000);
  // Without this the off-screen window could take the keyboard focus from a window the user can
  // see.
  gtk_window_set_accept_focus(parking, FALSE);
  gtk_container_add(GTK_CONTAINER(w.parking), view);
  // Mapping the parking window maps the view inside it, which is the point of the whole move.
  gtk_widget_show_all(w.parking);
  g_object_unref(view);
}

void unpark_view(Window& w) {
  // Does nothing for a window that was never parked, so `show` can call this every time.
  if (!w.window || !w.parking) return;
  GtkWidget* view = GTK_WIDGET(g_object_ref(w.view));
  // The view must leave before the parking window is destroyed, because destroying a GTK container
  // destroys its children too.
  gtk_container_remove(GTK_CONTAINER(w.parking), view);
  // Clearing the pointer in the same step lets the next hide park the view again, since
  // `park_view` returns early while it is set.
  gtk_widget_destroy(std::exchange(w.parking, nullptr));
  gtk_container_add(GTK_CONTAINER(w.window), view);
  g_object_unref(view);
}

}  // namespace

// Windows hidden at start load their page once the first window has painted its first content,
// so their web work never delays that paint; a page that shows such a window, or a first page
// that never paints, loads it at once. UI thread only.
void load_page(Window& w, const std::string& url) {
  // Recorded before the load starts, so the value already matches the new page when load signals
  // arrive.
  w.shell_load = url;
  webkit_web_view_load_uri(w.view, url.c_str());
}

void load_deferred(Window& w) {
  if (w.deferred_url.empty() || !w.view) return;
  // The stored URL is emptied as it is taken, so a deferred page loads once even if both `show`
  // and `load_all_deferred` reach it.
  load_page(w, std::exchange(w.deferred_url, std::string()));
}

void load_all_deferred(Runtime& rt) {
  for (auto& w : rt.windows) load_deferred(*w);
}

namespace {

using Result = std::expected<Json, std::string>;

// One call of a window operation. Those about the screen name no window; the others act on the
// window the call names (or the caller's), found before they run. UI thread only.
struct WindowCall {
  Runtime& rt;
  const Json& args;
  GdkDisplay* display;
  // This and `gw` stay null for the screen operations, which run before a window is looked up;
  // only handlers in `k_window_ops` may use them.
  Window* w = nullptr;
  GtkWindow* gw = nullptr;
  GdkWindow* gdkw = nullptr;  // null while the window is not realised
  // Device pixels per application pixel, used to turn GTK's positions and sizes into the values
  // handed to the page.
  int scale = 1;
  // Stays empty while the window is not realised, so the minimized and fullscreen queries then
  // answer false.
  GdkWindowState state{};
};
using WindowOp = Result (*)(const WindowCall& c);

// Where the pointer is on the screen; (0, 0) when there is none.
std::pair<int, int> pointer_at(GdkDisplay* display) {
  int x = 0, y = 0;
  if (GdkSeat* seat = gdk_display_get_default_seat(display))
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
  return {x, y};
}

Result list(const WindowCall& c) {
  Json out = Json::array();
  // Entries without a GTK window are left out, so a label listed here has a window to act on.
  for (auto& w : c.rt.windows)
    if (w->window) out.push_back(w->def.label);
  return out;
}

Result primary_monitor(const WindowCall& c) {
  GdkMonitor* m = gdk_display_get_primary_monitor(c.display);
  // A display may have no primary monitor set; the first monitor then stands in, and null is
  // returned only if there are no monitors.
  if (!m && gdk_display_get_n_monitors(c.display) > 0) m = gdk_display_get_monitor(c.display, 0);
  return monitor_json(m);
}

Result available_monitors(const WindowCall& c) {
  Json out = Json::array();
  for (int i = 0; i < gdk_display_get_n_monitors(c.display); ++i)
    out.push_back(monitor_json(gdk_display_get_monitor(c.display, i)));
  return out;
}

// `window_op` searches this table first, so a name present in both tables would run from here.
// Handlers may use only `rt`, `args` and `display`.
constexpr Op<WindowOp> k_screen_ops[] = {
    {"list", list},
    {"primary_monitor", primary_monitor},
    {"available_monitors", available_monitors},
    {"monitor_from_point",
     [](const WindowCall& c) -> Result {
       return monitor_json(gdk_display_get_monitor_at_point(c.display, c.args.value("x", 0), c.args.value("y", 0)));
     }},
    {"cursor_position",
     [](const WindowCall& c) -> Result {
       const auto [x, y] = pointer_at(c.display);
       return Json{{"x", x}, {"y", y}};
     }},
};

Result theme(const WindowCall&) {
  gboolean dark = FALSE;
  // The answer follows the application's dark preference, not the name of the desktop theme. The
  // closing null ends the variable argument list and must stay.
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark ? "dark" : "light";
}

// `inner`: of the content, without the frame the desktop draws.
Result window_position(const WindowCall& c, bool inner) {
  int x = 0, y = 0;
  // The origin of the GDK window is the content's corner on the screen. Before the window is
  // realised there is no such origin, so the inner position falls back to GTK's window position.
  if (inner && c.gdkw) gdk_window_get_origin(c.gdkw, &x, &y);
  else gtk_window_get_position(c.gw, &x, &y);
  return Json{{"x", x * c.scale}, {"y", y * c.scale}};
}

// `outer`: with the frame the desktop draws.
Result window_size(const WindowCall& c, bool outer) {
  int width = 0, height = 0;
  gtk_window_get_size(c.gw, &width, &height);
  if (outer && c.gdkw) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(c.gdkw, &frame);
    // Taking the larger value keeps the outer size from falling below the content size: 800x600 of
    // content in an 810x640 frame gives 810x640.
    width = std::max(width, frame.width), height = std::max(height, frame.height);
  }
  return Json{{"width", width * c.scale}, {"height", height * c.scale}};
}

// The order matters: the deferred page starts loading, the view returns to its window, and only
// then is everything shown. Showing first would map a parked window without its content.
void show(Window& w) {
  load_deferred(w);
  unpark_view(w);
  gtk_widget_show_all(w.window);
}

Result set_size(const WindowCall& c) {
  const int width = c.args.value("width", 0), height = c.args.value("height", 0);
  // A missing width or height reads as 0, so it is refused here as well as a negative one.
  if (width <= 0 || height <= 0) return std::unexpected("invalid window size");
  // GTK sizes a non-resizable window by its size request and ignores a plain resize, so the
  // request has to change as well.
  if (!gtk_window_get_resizable(c.gw)) gtk_widget_set_size_request(c.w->window, width, height);
  gtk_window_resize(c.gw, width, height);
  return Json();
}

Result center(const WindowCall& c) {
  // An unrealised window is on no monitor yet, so the primary one is used, then the first one.
  GdkMonitor* m = c.gdkw ? gdk_display_get_monitor_at_window(c.display, c.gdkw) : gdk_display_get_primary_monitor(c.display);
  if (!m && gdk_display_get_n_monitors(c.display) > 0) m = gdk_display_get_monitor(c.display, 0);
  if (!m) return std::unexpected("no monitor to centre on");
  GdkRectangle area;
  gdk_monitor_get_workarea(m, &area);
  int width = 0, height = 0;
  gtk_window_get_size(c.gw, &width, &height);
  // The work area leaves out panels and may not start at zero: for an area of 1920x1040 at (0, 40)
  // and a window of 800x600, the corner lands at (560, 260). All values are application pixels, so
  // no scaling applies.
  gtk_window_move(c.gw, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
  return Json();
}

Result start_dragging(const WindowCall& c) {
  const auto [x, y] = pointer_at(c.display);
  // Button 1 is the primary mouse button, and the drag starts from the pointer's current screen
  // position. The window manager takes over the move from here.
  gtk_window_begin_move_drag(c.gw, 1, x, y, gtk_get_current_event_time());
  return Json();
}

Result toggle_maximize(const WindowCall& c) {
  // A window that may not be maximized is left as it is and the call still succeeds.
  if (!gtk_window_get_resizable(c.gw) || !c.w->def.maximizable) return Json();
  if (gtk_window_is_maximized(c.gw)) gtk_window_unmaximize(c.gw);
  else gtk_window_maximize(c.gw);
  return Json();
}

constexpr Op<WindowOp> k_window_ops[] = {
    {"current_monitor",
     [](const WindowCall& c) -> Result {
       return c.gdkw ? monitor_json(gdk_display_get_monitor_at_window(c.display, c.gdkw)) : Json();
     }},
    {"title",
     [](const WindowCall& c) -> Result { return std::string(gtk_window_get_title(c.gw) ? gtk_window_get_title(c.gw) : ""); }},
    {"theme", theme},
    {"scale_factor", [](const WindowCall& c) -> Result { return c.scale; }},
    {"inner_position", [](const WindowCall& c) { return window_position(c, true); }},
    {"outer_position", [](const WindowCall& c) { return window_position(c, false); }},
    {"inner_size", [](const WindowCall& c) { return window_size(c, false); }},
    {"outer_size", [](const WindowCall& c) { return window_size(c, true); }},
    {"is_visible", [](const WindowCall& c) -> Result { return static_cast<bool>(gtk_widget_get_visible(c.w->window)); }},
    {"is_focused", [](const WindowCall& c) -> Result { return static_cast<bool>(gtk_window_is_active(c.gw)); }},
    {"is_maximized", [](const WindowCall& c) -> Result { return static_cast<bool>(gtk_window_is_maximized(c.gw)); }},
    {"is_minimized", [](const WindowCall& c) -> Result { return (c.state & GDK_WINDOW_STATE_ICONIFIED) != 0; }},
    {"is_fullscreen", [](const WindowCall& c) -> Result { return (c.state & GDK_WINDOW_STATE_FULLSCREEN) != 0; }},
    {"is_decorated", [](const WindowCall& c) -> Result { return static_cast<bool>(gtk_window_get_decorated(c.gw)); }},
    {"is_resizable", [](const WindowCall& c) -> Result { return static_cast<bool>(gtk_window_get_resizable(c.gw)); }},
    {"is_maximizable",
     [](const WindowCall& c) -> Result { return c.w->def.maximizable && gtk_window_get_resizable(c.gw); }},
    {"is_minimizable", [](const WindowCall& c) -> Result { return c.w->def.minimizable; }},
    {"is_closable", [](const WindowCall& c) -> Result { return static_cast<bool>(gtk_window_get_deletable(c.gw)); }},
    {"is_enabled", [](const WindowCall& c) -> Result { return static_cast<bool>(gtk_widget_is_sensitive(c.w->window)); }},
    {"is_always_on_top", [](const WindowCall& c) -> Result { return c.w->always_on_top; }},
    {"activity_name",
     [](const WindowCall&) -> Result { return std::unexpected("window.activity_name is for mobile platforms"); }},
    {"scene_identifier",
     [](const WindowCall&) -> Result { return std::unexpected("window.scene_identifier is for mobile platforms"); }},
    {"show",
     [](const WindowCall& c) -> Result {
       show(*c.w);
       return Json();
     }},
    {"hide",
     [](const WindowCall& c) -> Result {
       // Parking comes before hiding, so the view is already out of the window when the hide
       // unmaps what is left in it.
       park_view(*c.w);
       gtk_widget_hide(c.w->window);
       return Json();
     }},
    {"set_focus",
     [](const WindowCall& c) -> Result {
       // Goes through `show` so that focusing a hidden window also loads its deferred page and
       // brings its view back.
       show(*c.w);
       gtk_window_present(c.gw);
       return Json();
     }},
    {"set_position",
     [](const WindowCall& c) -> Result {
       gtk_window_move(c.gw, c.args.value("x", 0), c.args.value("y", 0));
       return Json();
     }},
    {"set_size", set_size},
    {"center", center},
    {"set_always_on_top",
     [](const WindowCall& c) -> Result {
       // The flag is stored because `is_always_on_top` answers from it; the call below is a
       // request that the window manager may not honour.
       c.w->always_on_top = c.args.value("value", false);
       gtk_window_set_keep_above(c.gw, c.w->always_on_top);
       return Json();
     }},
    {"close",
     [](const WindowCall& c) -> Result {
       request_close(c.rt, *c.w);
       return Json();
     }},
    {"destroy",
     [](const WindowCall& c) -> Result {
       // Unlike close, this does not ask the page, even when it listens for close requests.
       gtk_widget_destroy(c.w->window);
       return Json();
     }},
    {"start_dragging", start_dragging},
    {"internal_toggle_maximize", toggle_maximize},
};

}  // namespace

std::expected<Json, std::string> window_op(Runtime& rt, const std::string& op, const Json& args, Window& caller) {
  WindowCall c{.rt = rt, .args = args, .display = gdk_display_get_default()};
  if (const WindowOp* screen_op = find_op(k_screen_ops, op)) return (*screen_op)(c);
  // Without a label the call acts on the window it came from.
  const std::string label = args.value("label", caller.def.label);
  c.w = rt.find(label);
  if (!c.w) return std::unexpected("window not found: " + label);
  c.gw = GTK_WINDOW(c.w->window);
  c.gdkw = gtk_widget_get_window(c.w->window);
  c.scale = gtk_widget_get_scale_factor(c.w->window);
  c.state = c.gdkw ? gdk_window_get_state(c.gdkw) : GdkWindowState{};
  const WindowOp* handler = find_op(k_window_ops, op);
  if (!handler) return std::unexpected("Command window." + op + " not found");
  return (*handler)(c);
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
    // Sent without a reply callback, so success means the message was handed over, not that the
    // collection has finished.
    webkit_web_view_send_message_to_page(w->view, webkit_user_message_new("collect-garbage", nullptr), nullptr,
                                         nullptr, nullptr);
    return Json();
  }
  if (op == "toggle_devtools") {
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(w->view);
    if (!webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(w->view)))
      return std::unexpected("the developer tools are off in this build");
    // An inspector can be open in its own window without being attached, so either sign counts as
    // open and closes it.
    if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector))
      webkit_web_inspector_close(inspector);
    else
      webkit_web_inspector_show(inspector);
    return Json();
  }
  return std::unexpected("Command webview." + op + " not found");
}

}  // namespace framework::gtk
