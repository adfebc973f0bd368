// GTK 3 + WebKitGTK 4.1 backend.
#include "framework/app.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

namespace framework {
namespace {

struct Window {
  WindowDefinition def;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

struct Runtime {
  ApplicationContext context;
  AppHandle app;
  CommandHandler handler;
  RunOptions options;
  WebKitWebContext* web_context = nullptr;
  std::vector<std::unique_ptr<Window>> windows;
  int exit_status = 0;
};

Runtime* g_runtime = nullptr;  // UI thread only

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  const AssetEntry* entry = g_runtime->context.assets ? g_runtime->context.assets->find(path) : nullptr;
  if (!entry) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no asset at %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto data = decompress_asset(*entry);
  if (!data) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, data.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* owned = new std::string(std::move(*data));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
  webkit_uri_scheme_response_set_content_type(response, std::string(mime_type_for(path)).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Media permission only for the app's own pages.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  const char* uri = webkit_web_view_get_uri(view);
  const bool own = uri && g_str_has_prefix(uri, "app://localhost/");
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) && own) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

void on_view_close(WebKitWebView*, gpointer user) {
  auto* w = static_cast<Window*>(user);
  if (w->window) gtk_widget_destroy(w->window);
}

void on_window_destroy(GtkWidget*, gpointer user) {
  auto* w = static_cast<Window*>(user);
  w->window = nullptr;
  w->view = nullptr;
  if (w->def.label == "main") gtk_main_quit();
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer) {
  for (auto& w : g_runtime->windows) {
    if (w->view && w->def.label == "main") return w->view;
  }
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

std::expected<void, std::string> create_window(Runtime& rt, const WindowDefinition& def) {
  auto w = std::make_unique<Window>();
  w->def = def;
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

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", rt.web_context,
                                            "is-controlled-by-automation", rt.options.automation,
                                            nullptr));
  if (!view) return std::unexpected("could not create the web view of " + def.label);
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_webaudio(settings, TRUE);
  webkit_settings_set_enable_mock_capture_devices(settings, rt.options.mock_capture_devices);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("ZV_DEVTOOLS") != nullptr);
  if (def.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
  }
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), w.get());
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), w.get());
  gtk_container_add(GTK_CONTAINER(window), view);

  const std::string url = std::string(k_app_origin) + "/" + def.url;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
  w->window = window;
  w->view = WEBKIT_WEB_VIEW(view);
  if (def.visible) gtk_widget_show_all(window);
  else gtk_widget_show(view);
  rt.windows.push_back(std::move(w));
  return {};
}

}  // namespace

std::expected<int, std::string> run_application(ApplicationContext context, AppHandle app,
                                                CommandHandler handler, RunOptions options) {
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("could not open the display");
  Runtime rt{std::move(context), std::move(app), std::move(handler), options};
  g_runtime = &rt;

  rt.web_context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(rt.web_context, k_app_scheme, serve_asset, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(rt.web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, k_app_scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, k_app_scheme);
  if (options.automation) {
    webkit_web_context_set_automation_allowed(rt.web_context, TRUE);
    g_signal_connect(rt.web_context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }

  for (const auto& def : rt.context.config.windows) {
    if (!def.create) continue;
    if (auto created = create_window(rt, def); !created) {
      g_runtime = nullptr;
      return std::unexpected(created.error());
    }
  }
  gtk_main();
  for (auto& w : rt.windows) {
    if (w->window) gtk_widget_destroy(w->window);
  }
  g_object_unref(rt.web_context);
  g_runtime = nullptr;
  return rt.exit_status;
}

}  // namespace framework
