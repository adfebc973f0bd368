// GTK 3 + WebKitGTK 4.1 backend: windows, web views, the app's own scheme with the command bridge,
// events, and the modules that need the desktop (windows, dialogs, opener, process, single
// instance, deep links).
#include "framework/app.hpp"
#include "framework/autostart.hpp"
#include "framework/console_log.hpp"
#include "framework/core/gtk_menu.hpp"
#include "framework/deep_link.hpp"
#include "framework/file_filter.hpp"
#include "framework/image.hpp"
#include "framework/plugin.hpp"
#include "framework/opener.hpp"
#include "framework/plugins/base64.hpp"
#include "framework/single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace framework {
namespace {

// Owning handle for GObjects (unref on scope exit).
template <class T>
struct GObjectDeleter {
  void operator()(T* p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

constexpr std::string_view k_invoke_path = "/__native/invoke/";
constexpr const char* k_close_requested = "window://close-requested";
constexpr const char* k_focus_changed = "window://focus-changed";
constexpr const char* k_new_url = "deep-link://new-url";

struct Window {
  WindowDefinition def;
  GtkWidget* window = nullptr;  // null once destroyed
  WebKitWebView* view = nullptr;
  GtkWidget* parking = nullptr;  // holds the view while the page has the window hidden (park_view)
  bool always_on_top = false;
  std::string deferred_url;  // a window hidden at start: its page, until it is loaded (load_deferred)
  std::map<std::string, int> listeners;  // UI thread only: event name to listener count
  mutable std::mutex picked_mutex;       // guards picked
  std::set<std::filesystem::path> picked;
  // UI thread only: reloads after the web process ended, counted within one minute.
  gint64 reload_window_start = 0;
  int quick_reloads = 0;
};

struct Runtime;
Runtime* g_runtime = nullptr;  // UI thread only

// Runs `fn` on the UI thread (at once when already there).
void on_ui_thread(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

struct Runtime final : PluginHost {
  ApplicationContext context;
  AppHandle handle;
  CommandHandler handler;
  RunOptions options;
  std::optional<PermissionAuthority> authority;
  WebKitWebContext* web_context = nullptr;
  std::vector<std::unique_ptr<Window>> windows;
  ResourceTable resource_table;
  std::map<std::string, std::filesystem::path> folders;  // fixed before the loop starts
  std::mutex links_mutex;  // guards current_links
  std::optional<std::vector<std::string>> current_links;
  int exit_status = 0;
  bool restart = false;

  Runtime(ApplicationContext c, AppHandle a, CommandHandler h, RunOptions o)
      : context(std::move(c)), handle(std::move(a)), handler(std::move(h)), options(std::move(o)) {}

  const AppHandle& app() const override { return handle; }
  ResourceTable& resources() override { return resource_table; }
  std::filesystem::path folder(std::string_view name) const override {
    auto it = folders.find(std::string(name));
    return it == folders.end() ? std::filesystem::path() : it->second;
  }
  std::set<std::filesystem::path> picked_files(const std::string& label) const override {
    for (const auto& w : windows) {
      if (w->def.label != label) continue;
      std::lock_guard lock(w->picked_mutex);
      return w->picked;
    }
    return {};
  }
  void emit(const std::string& event, const Json& payload, const std::optional<std::string>& target) override {
    on_ui_thread([this, event, payload, target] { deliver(event, payload, target); });
  }

  // UI thread.
  void deliver(const std::string& event, const Json& payload, const std::optional<std::string>& target) {
    const Json message = {{"event", event}, {"payload", payload}};
    const std::string script = "window.__zvDispatch && window.__zvDispatch(" +
                               message.dump(-1, ' ', false, Json::error_handler_t::replace) + ");";
    for (auto& w : windows) {
      if (!w->view || (target && w->def.label != *target)) continue;
      auto it = w->listeners.find(event);
      if (it == w->listeners.end() || it->second <= 0) continue;
      webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  }

  Window* find(std::string_view label) {
    for (auto& w : windows)
      if (w->window && w->def.label == label) return w.get();
    return nullptr;
  }
  Window* find(WebKitWebView* view) {
    for (auto& w : windows)
      if (w->view == view) return w.get();
    return nullptr;
  }
};

bool is_own_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri && g_str_has_prefix(uri, "app://localhost/");
}

// --- the app's own scheme: assets and the command bridge ---

void finish_request(WebKitURISchemeRequest* request, int status, std::string body, const char* type) {
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes))));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), type);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
  g_bytes_unref(bytes);
}

void fail_request(WebKitURISchemeRequest* request, const std::string& text) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

std::string url_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && g_ascii_isxdigit(s[i + 1]) && g_ascii_isxdigit(s[i + 2])) {
      out += static_cast<char>(g_ascii_xdigit_value(s[i + 1]) * 16 + g_ascii_xdigit_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

void dispatch(Runtime& rt, Window& w, bool own_page, CommandCall call);

void serve_invoke(WebKitURISchemeRequest* request, std::string_view path) {
  auto& rt = *g_runtime;
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  Window* w = view ? rt.find(view) : nullptr;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!w || !method || std::strcmp(method, "POST") != 0) return fail_request(request, "not a command call");

  CommandCall call;
  call.name = url_decode(path.substr(k_invoke_path.size()));
  call.window_label = w->def.label;
  bool own_page = is_own_page(view);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers, [](const char* name, const char* value, gpointer user) {
          static_cast<Headers*>(user)->set(name, value);
        },
        &call.headers);
  }
  // A page of another origin (a frame, a redirect) never speaks for the window.
  if (const auto* origin = call.headers.find("origin"); origin && *origin != k_app_origin) own_page = false;

  Bytes body;
  if (GInputStream* in = webkit_uri_scheme_request_get_http_body(request)) {
    std::uint8_t chunk[64 * 1024];
    for (;;) {
      const gssize n = g_input_stream_read(in, chunk, sizeof chunk, nullptr, nullptr);
      if (n <= 0) break;
      body.insert(body.end(), chunk, chunk + n);
    }
    g_object_unref(in);
  }
  g_object_ref(request);
  call.responder = std::make_shared<Responder>([request](Answer answer) {
    on_ui_thread([request, answer = std::move(answer)] {
      if (answer) {
        finish_request(request, 200, answer->dump(-1, ' ', false, Json::error_handler_t::replace),
                       "application/json");
      } else {
        finish_request(request, 400, answer.error(), "text/plain; charset=utf-8");
      }
      g_object_unref(request);
    });
  });
  const auto* kind = call.headers.find("zv-body");
  if (kind && *kind == "raw") {
    call.body = std::move(body);
  } else if (body.empty()) {
    call.body = Json::object();
  } else {
    Json args = Json::parse(body.begin(), body.end(), nullptr, false);
    if (args.is_discarded()) return call.responder->reject("the arguments of " + call.name + " are not JSON");
    // One level for the argument object around a value of the greatest depth.
    if (json_deeper_than(args, k_max_json_depth + 1))
      return call.responder->reject("the arguments of " + call.name + " are nested deeper than " +
                                    std::to_string(k_max_json_depth) + " levels");
    call.body = std::move(args);
  }
  dispatch(rt, *w, own_page, std::move(call));
}

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.starts_with(k_invoke_path)) return serve_invoke(request, path);
  if (path.empty() || path == "/") path = "/index.html";
  const AssetEntry* entry = g_runtime->context.assets ? g_runtime->context.assets->find(path) : nullptr;
  if (!entry) return fail_request(request, "no asset at " + path);
  auto data = decompress_asset(*entry);
  if (!data) return fail_request(request, data.error());
  finish_request(request, 200, std::move(*data), std::string(mime_type_for(path)).c_str());
}

// --- windows ---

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

void request_close(Runtime& rt, Window& w) {
  auto it = w.listeners.find(k_close_requested);
  if (it != w.listeners.end() && it->second > 0) {
    rt.deliver(k_close_requested, {{"label", w.def.label}}, w.def.label);
  } else if (w.window) {
    gtk_widget_destroy(w.window);
  }
}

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

// Windows hidden at start load their page once the first window has painted its first content,
// so their web work never delays that paint; a page that shows such a window, or a first page
// that never paints, loads it at once. UI thread only.
void load_deferred(Window& w) {
  if (w.deferred_url.empty() || !w.view) return;
  webkit_web_view_load_uri(w.view, std::exchange(w.deferred_url, std::string()).c_str());
}

constexpr guint k_deferred_load_latest_s = 5;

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

// --- dialogs ---

void add_filters(GtkFileChooser* chooser, const Json& args) {
  if (!args.contains("filters") || !args["filters"].is_array()) return;
  for (const auto& f : args["filters"]) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.value("name", "").c_str());
    for (const auto& ext : f.value("extensions", Json::array()))
      if (ext.is_string()) gtk_file_filter_add_pattern(filter, extension_pattern(ext.get<std::string>()).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

void file_dialog(Runtime& rt, Window& w, CommandCall call, const Json& args, bool save) {
  const bool directory = args.value("directory", false);
  const auto action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                           : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string title = args.contains("title") && args["title"].is_string() ? args["title"].get<std::string>()
                                                                                : (save ? "Save" : "Open");
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(w.window), action, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, !save && args.value("multiple", false));
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, args);
  if (args.contains("default_path") && args["default_path"].is_string()) {
    const std::filesystem::path p = args["default_path"].get<std::string>();
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    } else {
      if (p.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
      if (save) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    }
  }
  struct Pending {
    Runtime* rt;
    std::string label;
    std::shared_ptr<Responder> responder;
    bool multiple, save;
  };
  auto* pending = new Pending{&rt, w.def.label, call.responder, args.value("multiple", false), save};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, int response, gpointer user) {
    std::unique_ptr<Pending> p(static_cast<Pending*>(user));
    Json out;
    if (response == GTK_RESPONSE_ACCEPT) {
      std::vector<std::string> paths;
      GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
      for (GSList* f = files; f; f = f->next) {
        paths.emplace_back(static_cast<char*>(f->data));
        g_free(f->data);
      }
      g_slist_free(files);
      // A file picked for opening may then be read wherever it lies, by this window only.
      if (!p->save) {
        for (auto& win : p->rt->windows) {
          if (win->def.label != p->label) continue;
          std::lock_guard lock(win->picked_mutex);
          for (const auto& path : paths)
            if (auto resolved = resolve_path(path, "/")) win->picked.insert(*resolved);
        }
      }
      if (p->multiple) out = paths;
      else if (!paths.empty()) out = paths.front();
    }
    p->responder->resolve(out);
    g_object_unref(d);
  }), pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void message_dialog(Window& w, CommandCall call, const Json& args) {
  const std::string kind = args.value("kind", "info");
  const std::string buttons = args.value("buttons", "ok");
  const auto type = kind == "warning" ? GTK_MESSAGE_WARNING : kind == "error" ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO;
  const auto gbuttons = buttons == "yes_no" ? GTK_BUTTONS_YES_NO : buttons == "ok_cancel" ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK;
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(w.window), GTK_DIALOG_MODAL, type, gbuttons, "%s",
                                             args.value("message", "").c_str());
  if (args.contains("title") && args["title"].is_string())
    gtk_window_set_title(GTK_WINDOW(dialog), args["title"].get<std::string>().c_str());
  auto* responder = new std::shared_ptr<Responder>(call.responder);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer user) {
    std::unique_ptr<std::shared_ptr<Responder>> r(static_cast<std::shared_ptr<Responder>*>(user));
    (*r)->resolve(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
    gtk_widget_destroy(GTK_WIDGET(d));
  }), responder);
  gtk_widget_show(dialog);
}

// --- opener ---

Scope global_scope(const Runtime& rt, std::string_view area) {
  for (const auto& [name, scope] : rt.authority->tables().global_scopes)
    if (name == area) return scope;
  return {};
}


std::expected<Json, std::string> opener_op(Runtime& rt, const std::string& window, const std::string& op, const Json& args,
                                           const Admission& admission) {
  if (op == "open_url") {
    auto opened = open_url_in_scope(args.value("url", ""), admission.scope, [](const std::string& url) {
      GError* error = nullptr;
      if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return std::optional<std::string>();
      std::string text = error ? error->message : "no handler";
      if (error) g_error_free(error);
      return std::optional<std::string>(text);
    });
    if (!opened) return std::unexpected(opened.error());
    return Json();
  }
  if (op == "reveal_item_in_dir") {
    const Scope fs = global_scope(rt, "fs");
    const PathScope scope(fs.allow, fs.deny, [&rt](std::string_view v) { return scope_folder(rt, v); });
    auto shown = reveal_item_in_scope(args.value("path", ""), scope, rt.picked_files(window), [](const std::filesystem::path& item) {
      GFile* file = g_file_new_for_path(item.c_str());
      char* uri = g_file_get_uri(file);
      g_object_unref(file);
      bool shown = false;
      if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        const char* uris[] = {uri, nullptr};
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

// --- dispatch ---

void answer(CommandCall& call, std::expected<Json, std::string> result) {
  if (result) call.responder->resolve(std::move(*result));
  else call.responder->reject(result.error());
}

std::filesystem::path data_dir(Runtime& rt) { return rt.folder("appData"); }

constexpr const char* k_build_arch =
#if defined(__x86_64__)
    "x86_64";
#elif defined(__aarch64__)
    "aarch64";
#elif defined(__i386__)
    "i686";
#elif defined(__arm__)
    "armv7";
#else
    "unknown";
#endif

std::filesystem::path own_executable() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe;
}

UpdaterSettings updater_settings(const Runtime& rt) {
  const auto& s = rt.context.config.plugin_settings;
  const Json updater = s.contains("updater") ? s["updater"] : Json::object();
  const Json endpoints = updater.value("endpoints", Json::array());
  return {.endpoint = endpoints.is_array() && !endpoints.empty() && endpoints[0].is_string() ? endpoints[0].get<std::string>() : "",
          .public_key = updater.value("pubkey", ""),
          .current_version = rt.context.config.version,
          .arch = k_build_arch,
          .executable = own_executable()};
}

AutostartSettings autostart_settings(const Runtime& rt) {
  return {.entry = autostart_entry_path(g_get_user_config_dir(), rt.context.config.identifier),
          .product_name = rt.context.config.product_name,
          .program = own_executable()};
}

void run_predefined(Runtime& rt, const std::string& label, const std::string& action) {
  Window* w = rt.find(label);
  if (!w) return;
  if (action == "close_window") return request_close(rt, *w);
  static constexpr std::pair<std::string_view, const char*> editing[] = {
      {"undo", WEBKIT_EDITING_COMMAND_UNDO}, {"redo", WEBKIT_EDITING_COMMAND_REDO},
      {"cut", WEBKIT_EDITING_COMMAND_CUT},   {"copy", WEBKIT_EDITING_COMMAND_COPY},
      {"paste", WEBKIT_EDITING_COMMAND_PASTE}, {"select_all", WEBKIT_EDITING_COMMAND_SELECT_ALL}};
  for (auto [name, command] : editing)
    if (action == name && w->view) webkit_web_view_execute_editing_command(w->view, command);
}

void dispatch(Runtime& rt, Window& w, bool own_page, CommandCall call) {
  const auto dot = call.name.find('.');
  const std::string area = dot == std::string::npos ? std::string() : call.name.substr(0, dot);
  if (!is_framework_area(area)) {
    // The program's own commands bypass the tables, but only the app's own pages may call them.
    if (!own_page) return call.responder->reject(not_allowed(call.name, call.window_label));
    auto responder = call.responder;
    const std::string name = call.name;
    if (!rt.handler || !rt.handler(call, rt.handle)) responder->reject(command_not_found(name));
    return;
  }
  auto admission = rt.authority->admit(call.name, call.window_label, own_page);
  if (!admission) return call.responder->reject(admission.error());
  const std::string& op = admission->operation;
  auto args = call_args(call);
  if (!args) return call.responder->reject(args.error());

  if (area == "fs") {
    handle_fs(call, *admission, rt);
  } else if (area == "store") {
    if (!handle_store(call, *admission, rt, data_dir(rt))) call.responder->reject(command_not_found(call.name));
  } else if (area == "http") {
    if (!handle_http(call, *admission, rt)) call.responder->reject(command_not_found(call.name));
  } else if (area == "path") {
    if (!handle_path(call, *admission, rt)) call.responder->reject(command_not_found(call.name));
  } else if (area == "window") {
    answer(call, window_op(rt, op, *args, w));
  } else if (area == "webview") {
    answer(call, webview_op(rt, op, *args, w));
  } else if (area == "image") {
    handle_image(call, *admission, rt, global_scope(rt, "fs"));
  } else if (area == "menu") {
    answer(call, menu_op(op, *args, w.def.label));
  } else if (area == "tray") {
    answer(call, tray_op(op, *args, w.def.label));
  } else if (area == "notification") {
    if (!handle_notification(call, *admission, rt, rt.context.config.product_name))
      call.responder->reject(command_not_found(call.name));
  } else if (area == "updater") {
    if (!handle_updater(call, *admission, rt, updater_settings(rt))) call.responder->reject(command_not_found(call.name));
  } else if (area == "autostart") {
    if (!handle_autostart(call, *admission, rt, autostart_settings(rt)))
      call.responder->reject(command_not_found(call.name));
  } else if (area == "secure_storage") {
    if (!handle_secure_storage(call, *admission, rt, secret_service_key(rt.context.config.identifier)))
      call.responder->reject(command_not_found(call.name));
  } else if (area == "event") {
    const std::string event = args->value("event", "");
    if (event.empty()) return call.responder->reject("missing event argument");
    if (op == "listen") {
      ++w.listeners[event];
    } else if (op == "unlisten") {
      if (auto it = w.listeners.find(event); it != w.listeners.end() && --it->second <= 0) w.listeners.erase(it);
    } else if (op == "emit") {
      rt.deliver(event, args->value("payload", Json()), std::nullopt);
    } else {
      rt.deliver(event, args->value("payload", Json()), args->value("target", ""));
    }
    call.responder->resolve(Json());
  } else if (area == "app") {
    const auto& c = rt.context;
    if (op == "name") answer(call, Json(c.package.name));
    else if (op == "version") answer(call, Json(c.config.version));
    else if (op == "identifier") answer(call, Json(c.config.identifier));
    else if (op == "bundle_type") answer(call, Json());
    else if (op == "framework_version") answer(call, Json("0.2.1"));
    else if (op == "supports_multiple_windows") answer(call, Json(true));
    else if (op == "default_window_icon") {
      const auto& icon = c.default_window_icon;
      if (icon.rgba.empty()) return answer(call, Json());
      answer(call, Json(rt.resource_table.add(w.def.label, std::make_shared<Image>(
                                                                Image{icon.width, icon.height, icon.rgba}))));
    } else answer(call, std::unexpected(not_available_yet(call.name)));
  } else if (area == "resources") {
    if (!rt.resource_table.remove(args->value("rid", -1), w.def.label)) return call.responder->reject("resource not found");
    call.responder->resolve(Json());
  } else if (area == "dialog") {
    if (op == "message") message_dialog(w, std::move(call), *args);
    else file_dialog(rt, w, std::move(call), *args, op == "save");
  } else if (area == "opener") {
    answer(call, opener_op(rt, w.def.label, op, *args, *admission));
  } else if (area == "process") {
    if (op == "exit") rt.exit_status = args->value("code", 0);
    else rt.restart = true;
    call.responder->resolve(Json());
    // Let the answer reach the page before the loop ends.
    g_idle_add([](gpointer) -> gboolean {
      if (gtk_main_level() > 0) gtk_main_quit();
      return G_SOURCE_REMOVE;
    }, nullptr);
  } else if (area == "deep_link") {
    std::lock_guard lock(rt.links_mutex);
    answer(call, rt.current_links ? Json(*rt.current_links) : Json());
  } else {
    call.responder->reject(command_not_found(call.name));
  }
}

// --- deep links and single instance ---

std::vector<std::string> link_schemes(const Runtime& rt) {
  std::vector<std::string> out;
  const auto& s = rt.context.config.plugin_settings;
  if (s.contains("deep-link") && s["deep-link"].contains("desktop"))
    for (const auto& v : s["deep-link"]["desktop"].value("schemes", Json::array()))
      if (v.is_string()) out.push_back(v);
  return out;
}

// UI thread.
void handle_command_line(Runtime& rt, const std::vector<std::string>& args, bool announce) {
  auto link = deep_link_from_args(args, link_schemes(rt));
  if (!link) return;
  {
    std::lock_guard lock(rt.links_mutex);
    rt.current_links = std::vector<std::string>{*link};
  }
  if (announce) rt.deliver(k_new_url, Json::array({*link}), std::nullopt);
}

std::string instance_base(const std::string& identifier) {
  return std::string(g_get_user_runtime_dir()) + "/" + identifier;
}

gboolean on_second_launch(gint fd, GIOCondition, gpointer user) {
  auto& rt = *static_cast<Runtime*>(user);
  const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return G_SOURCE_CONTINUE;
  // Only the same user may hand over a command line.
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
    ::close(client);
    return G_SOURCE_CONTINUE;
  }
  timeval timeout{.tv_sec = 2, .tv_usec = 0};
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string text;
  char buf[4096];
  for (;;) {
    const auto n = ::recv(client, buf, sizeof buf, 0);
    if (n <= 0 || text.size() > (1u << 20)) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(client);
  Json message = Json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.contains("args") || !message["args"].is_array()) return G_SOURCE_CONTINUE;
  std::vector<std::string> args;
  for (const auto& a : message["args"])
    if (a.is_string()) args.push_back(a);
  handle_command_line(rt, args, true);
  return G_SOURCE_CONTINUE;
}

// false: another instance runs and got our command line.
std::expected<bool, std::string> take_instance(Runtime& rt, InstanceLock& inst) {
  std::error_code ec;
  const Json message = {{"cwd", std::filesystem::current_path(ec).string()}, {"args", rt.options.args}};
  // A first instance that is still starting gets a few seconds to open its socket.
  auto role = take_or_hand_over(instance_base(rt.context.config.identifier), message.dump(), inst, std::chrono::seconds(5));
  if (!role) return std::unexpected(role.error());
  if (*role == InstanceRole::HandedOver) return false;
  g_unix_fd_add(inst.listen_fd, G_IO_IN, on_second_launch, &rt);
  return true;
}

// --- windows and web views ---

// The product name as the desktop knows the program: lower case, as its desktop entry is named.
std::string desktop_app_name(std::string name) {
  for (char& c : name) c = static_cast<char>(g_ascii_tolower(c));
  return name;
}

// Opens links that leave the app (new window, or Ctrl/Shift held) with the system's handler.
constexpr const char* k_link_click_script = R"JS(
window.addEventListener('click', (event) => {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
  const a = event.composedPath().find((el) => el instanceof HTMLAnchorElement && el.href);
  if (!a) return;
  if (!(a.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
  let url;
  try { url = new URL(a.href); } catch { return; }
  if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
  event.preventDefault();
  fetch('app://localhost/__native/invoke/opener.open_url', {
    method: 'POST', headers: { 'zv-body': 'json' }, body: JSON.stringify({ url: url.href }),
  }).catch(() => {});
});
)JS";

// Forwards what a page writes to its console (and its uncaught errors) to the program's log.
constexpr const char* k_console_script = R"JS(
(() => {
  const post = window.webkit?.messageHandlers?.zvConsole;
  if (!post) return;
  const text = (value) => {
    if (typeof value === 'string') return value;
    if (value instanceof Error) return `${value.name}: ${value.message}`;
    try { return JSON.stringify(value) ?? String(value); } catch { return String(value); }
  };
  const send = (level, args) => {
    try { post.postMessage(JSON.stringify({ level, text: Array.from(args, text).join(' ').slice(0, 4000) })); } catch {}
  };
  for (const level of ['debug', 'log', 'info', 'warn', 'error']) {
    const original = console[level].bind(console);
    console[level] = (...args) => { send(level, args); original(...args); };
  }
  window.addEventListener('error', (event) => send('error', ['Uncaught', event.error ?? event.message]));
  window.addEventListener('unhandledrejection', (event) => send('error', ['Unhandled rejection:', event.reason]));
})();
)JS";

// Tells the shell when the page first painted content (see load_deferred).
constexpr const char* k_first_paint_script = R"JS(
(() => {
  const post = window.webkit?.messageHandlers?.zvFirstPaint;
  if (!post || typeof PerformanceObserver === 'undefined') return;
  try {
    new PerformanceObserver((list, observer) => {
      if (!list.getEntries().some((e) => e.name === 'first-contentful-paint')) return;
      observer.disconnect();
      post.postMessage('');
    }).observe({ type: 'paint', buffered: true });
  } catch {}
})();
)JS";

void on_console_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer user) {
  auto* w = static_cast<Window*>(user);
  if (!w->view || !is_own_page(w->view)) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* raw = jsc_value_to_string(value);
  const Json message = Json::parse(raw, nullptr, false);
  g_free(raw);
  if (!message.is_object()) return;
  const std::string line = console_log_line(w->def.label, message.value("level", "log"), message.value("text", ""));
  std::fprintf(stderr, "%s\n", line.c_str());
}

// The shell grants capture to the app's own pages and to no other.
bool may_capture(WebKitSecurityOrigin* origin) {
  if (!origin) return false;
  const char* scheme = webkit_security_origin_get_protocol(origin);
  const char* host = webkit_security_origin_get_host(origin);
  return scheme && host && std::string_view(scheme) == k_app_scheme && std::string_view(host) == "localhost";
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) && is_own_page(view)) webkit_permission_request_allow(request);
  else webkit_permission_request_deny(request);
  return TRUE;
}

// Without this WebKitGTK answers a page's permissions.query() for the microphone with "prompt",
// although the request itself would be granted without a prompt; the page would then bring the
// main window forward for a prompt that never comes.
gboolean on_query_permission_state(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer) {
  const std::string_view name = webkit_permission_state_query_get_name(query);
  if (name != "microphone" && name != "camera") return FALSE;
  const bool granted = may_capture(webkit_permission_state_query_get_security_origin(query));
  webkit_permission_state_query_finish(query, granted ? WEBKIT_PERMISSION_STATE_GRANTED : WEBKIT_PERMISSION_STATE_DENIED);
  return TRUE;
}

void on_view_close(WebKitWebView*, gpointer user) {
  auto* w = static_cast<Window*>(user);
  if (w->window) gtk_widget_destroy(w->window);
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer user) {
  auto* w = static_cast<Window*>(user);
  auto it = w->listeners.find(k_close_requested);
  if (it == w->listeners.end() || it->second <= 0) return FALSE;
  g_runtime->deliver(k_close_requested, {{"label", w->def.label}}, w->def.label);
  return TRUE;
}

gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer user) {
  auto* w = static_cast<Window*>(user);
  g_runtime->deliver(k_focus_changed, {{"label", w->def.label}, {"focused", event->in != 0}}, w->def.label);
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer user) {
  auto* w = static_cast<Window*>(user);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // A new document: its listeners, menus and native objects start afresh.
  w->listeners.clear();
  forget_window_menu(w->def.label);
  g_runtime->resource_table.remove_window(w->def.label);
}

// A page whose web process ended (a crash, the memory limit) is loaded again instead of leaving a
// blank window; its web UI then recovers what the ended page left unsaved. A process that keeps
// ending right after each reload is left alone after a few tries.
constexpr int k_max_quick_reloads = 3;
constexpr gint64 k_quick_reload_window_us = 60 * G_USEC_PER_SEC;

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer user) {
  auto* w = static_cast<Window*>(user);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const gint64 now = g_get_monotonic_time();
  if (now - w->reload_window_start > k_quick_reload_window_us) {
    w->reload_window_start = now;
    w->quick_reloads = 0;
  }
  if (++w->quick_reloads > k_max_quick_reloads) {
    g_warning("the web process of the window %s keeps ending; not reloading it again", w->def.label.c_str());
    return;
  }
  g_warning("the web process of the window %s ended (%s); loading its page again", w->def.label.c_str(),
            reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crash");
  // The window's own start page, not the route it was on: the ended page's state is gone.
  const std::string url = std::string(k_app_origin) + "/" + w->def.url;
  webkit_web_view_load_uri(view, url.c_str());
}

void on_window_destroy(GtkWidget*, gpointer user) {
  auto* w = static_cast<Window*>(user);
  if (GtkWidget* parked = std::exchange(w->parking, nullptr)) gtk_widget_destroy(parked);
  w->window = nullptr;
  w->view = nullptr;
  w->listeners.clear();
  forget_window_menu(w->def.label);
  g_runtime->resource_table.remove_window(w->def.label);
  // The windows left at exit are destroyed after the loop has ended: nothing to quit then.
  if (w->def.label == "main" && gtk_main_level() > 0) gtk_main_quit();
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer) {
  for (auto& w : g_runtime->windows)
    if (w->view && w->def.label == "main") return w->view;
  return nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, g_runtime->context.config.product_name.c_str());
  const auto& v = g_runtime->context.package.version;
  webkit_application_info_set_version(info, v.major, v.minor, v.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), nullptr);
}

// Every window after the first shares the first one's web process (`related`): one process for
// the program's pages instead of one each.
std::expected<void, std::string> create_window(Runtime& rt, const WindowDefinition& def, WebKitWebView* related) {
  auto w = std::make_unique<Window>();
  w->def = def;
  w->always_on_top = def.always_on_top;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window) return std::unexpected("could not create the window " + def.label);
  gtk_window_set_title(GTK_WINDOW(window), def.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), def.width, def.height);
  gtk_window_set_resizable(GTK_WINDOW(window), def.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), def.decorations);
  gtk_window_set_keep_above(GTK_WINDOW(window), def.always_on_top);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), def.skip_taskbar);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(window), def.skip_taskbar);
  gtk_window_set_accept_focus(GTK_WINDOW(window), def.focus);
  gtk_window_set_deletable(GTK_WINDOW(window), def.closable);
  if (def.centered) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  if (!def.resizable) gtk_widget_set_size_request(window, def.width, def.height);
  if (def.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
  }
  const auto& icon = rt.context.default_window_icon;
  if (!icon.rgba.empty()) {
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                           icon.height, icon.width * 4));
    g_bytes_unref(bytes);
    gtk_window_set_icon(GTK_WINDOW(window), pixbuf.get());
  }

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  const Json label = def.label;
  std::string boot = "window.__ZV_WINDOW_LABEL__ = " + label.dump() + ";\n" + k_link_click_script;
  if (rt.options.automation && rt.options.started_at_ms > 0)
    boot += "window.__ZV_STARTED_AT__ = " + std::to_string(rt.options.started_at_ms) + ";\n";
  const char* own_pages[] = {"app://localhost/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new(boot.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, own_pages, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  WebKitUserScript* console_script = webkit_user_script_new(
      k_console_script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, own_pages, nullptr);
  webkit_user_content_manager_add_script(ucm, console_script);
  webkit_user_script_unref(console_script);
  g_signal_connect(ucm, "script-message-received::zvConsole", G_CALLBACK(on_console_message), w.get());
  webkit_user_content_manager_register_script_message_handler(ucm, "zvConsole");
  if (def.visible) {
    WebKitUserScript* paint_script = webkit_user_script_new(k_first_paint_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, own_pages, nullptr);
    webkit_user_content_manager_add_script(ucm, paint_script);
    webkit_user_script_unref(paint_script);
    g_signal_connect(ucm, "script-message-received::zvFirstPaint",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) { load_all_deferred(); }),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler(ucm, "zvFirstPaint");
  }

  // A related view shares its web process and takes the context from it: WebKit refuses both.
  GtkWidget* view = GTK_WIDGET(related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", ucm,
                                                      "is-controlled-by-automation", rt.options.automation, nullptr)
                                       : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", rt.web_context, "user-content-manager", ucm,
                                                      "is-controlled-by-automation", rt.options.automation, nullptr));
  g_object_unref(ucm);
  if (!view) return std::unexpected("could not create the web view of " + def.label);
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_webaudio(settings, TRUE);
  webkit_settings_set_enable_mock_capture_devices(settings, rt.options.mock_capture_devices);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("ZV_DEVTOOLS") != nullptr);
  // Every view paints on the CPU, only where it changed: with GL compositing every change,
  // however small, recomposites the whole window, which on a software GL driver costs more than
  // a core during a take. The views share one web process, so a single composited view would
  // still hold its GL buffers and threads there. A transparent view keeps its alpha this way too:
  // the page is drawn over a clear background into an RGBA visual.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (def.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
  }
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(view, "query-permission-state", G_CALLBACK(on_query_permission_state), nullptr);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), w.get());
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), w.get());
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), w.get());
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), w.get());
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), w.get());
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus), w.get());
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus), w.get());
  gtk_container_add(GTK_CONTAINER(window), view);

  const std::string url = std::string(k_app_origin) + "/" + def.url;
  if (def.visible) webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
  else w->deferred_url = url;
  w->window = window;
  w->view = WEBKIT_WEB_VIEW(view);
  if (def.visible) gtk_widget_show_all(window);
  else gtk_widget_show(view);
  rt.windows.push_back(std::move(w));
  return {};
}

std::filesystem::path special_dir(GUserDirectory which, const char* fallback) {
  if (const char* dir = g_get_user_special_dir(which); dir && *dir) return dir;
  return std::filesystem::path(g_get_home_dir()) / fallback;
}

void resolve_folders(Runtime& rt) {
  auto& f = rt.folders;
  f["home"] = g_get_home_dir();
  f["desktop"] = special_dir(G_USER_DIRECTORY_DESKTOP, "Desktop");
  f["document"] = special_dir(G_USER_DIRECTORY_DOCUMENTS, "Documents");
  f["download"] = special_dir(G_USER_DIRECTORY_DOWNLOAD, "Downloads");
  f["audio"] = special_dir(G_USER_DIRECTORY_MUSIC, "Music");
  f["picture"] = special_dir(G_USER_DIRECTORY_PICTURES, "Pictures");
  f["video"] = special_dir(G_USER_DIRECTORY_VIDEOS, "Videos");
  const auto& id = rt.context.config.identifier;
  f["appData"] = std::filesystem::path(g_get_user_data_dir()) / id;
  f["appLocalData"] = f["appData"];
  f["appConfig"] = std::filesystem::path(g_get_user_config_dir()) / id;
  f["appCache"] = std::filesystem::path(g_get_user_cache_dir()) / id;
  f["appLog"] = f["appData"] / "logs";
  f["temp"] = g_get_tmp_dir();
  if (auto res = rt.handle.resource_dir()) f["resource"] = *res;
}

}  // namespace

std::expected<int, std::string> run_application(ApplicationContext context, AppHandle app,
                                                CommandHandler handler, RunOptions options) {
  Runtime rt{std::move(context), std::move(app), std::move(handler), std::move(options)};
  auto authority = PermissionAuthority::build(rt.context.permissions);
  if (!authority) return std::unexpected(authority.error());
  rt.authority = std::move(*authority);

  InstanceLock instance;
  auto first = take_instance(rt, instance);
  if (!first) return std::unexpected(first.error());
  if (!*first) return 0;
  rt.handle.pool().spawn([id = rt.context.config.identifier] { warm_secret_service(id); });

  // One name for the process and both windows' class, whatever the executable is called: the
  // desktop entry's StartupWMClass (and the Wayland app id) must match it for the dock to group
  // the windows under the entry's icon.
  const std::string app_name = desktop_app_name(rt.context.config.product_name);
  g_set_prgname(app_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("could not open the display");
  gdk_set_program_class(app_name.c_str());  // after the initialisation, which sets its own
  g_runtime = &rt;
  resolve_folders(rt);
  handle_command_line(rt, rt.options.args, false);
  install_menus({.host = &rt,
                 .window = [&rt](const std::string& label) { Window* w = rt.find(label); return w ? w->window : nullptr; },
                 .labels = [&rt] {
                   std::vector<std::string> out;
                   for (auto& w : rt.windows)
                     if (w->window) out.push_back(w->def.label);
                   return out;
                 },
                 .predefined = [&rt](const std::string& label, const std::string& action) { run_predefined(rt, label, action); }});

  rt.web_context = webkit_web_context_new();
  if (!rt.options.web_process_dir.empty())
    webkit_web_context_set_web_extensions_directory(rt.web_context, rt.options.web_process_dir.c_str());
  webkit_web_context_register_uri_scheme(rt.web_context, k_app_scheme, serve_asset, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(rt.web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, k_app_scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, k_app_scheme);
  if (rt.options.automation) {
    webkit_web_context_set_automation_allowed(rt.web_context, TRUE);
    g_signal_connect(rt.web_context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }

  for (const auto& def : rt.context.config.windows) {
    if (!def.create) continue;
    WebKitWebView* related = rt.windows.empty() ? nullptr : rt.windows.front()->view;
    if (auto created = create_window(rt, def, related); !created) {
      g_runtime = nullptr;
      return std::unexpected(created.error());
    }
  }
  guint deferred_timer = g_timeout_add_seconds(k_deferred_load_latest_s, [](gpointer timer) -> gboolean {
    *static_cast<guint*>(timer) = 0;
    load_all_deferred();
    return G_SOURCE_REMOVE;
  }, &deferred_timer);
  gtk_main();
  if (deferred_timer) g_source_remove(deferred_timer);
  for (auto& w : rt.windows) rt.resource_table.remove_window(w->def.label);
  shutdown_menus();
  for (auto& w : rt.windows)
    if (w->window) gtk_widget_destroy(w->window);
  g_object_unref(rt.web_context);
  g_runtime = nullptr;
  if (rt.restart && !rt.options.original_argv.empty()) {
    instance.release();  // the new process takes the lock again
    std::vector<char*> argv;
    for (auto& a : rt.options.original_argv) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    return std::unexpected(std::string("restart failed: ") + std::strerror(errno));
  }
  return rt.exit_status;
}

}  // namespace framework
