// GTK 3 + WebKitGTK 4.1 backend: the program's folders and its run loop. The areas it starts live
// beside it: the app scheme, windows, dialogs, opener, dispatch, deep links and web views.
#include "framework/core/gtk_runtime.hpp"
#include "framework/core/gtk_menu.hpp"
#include "framework/media_server.hpp"
#include "framework/single_instance.hpp"

#include "framework/term_signal.hpp"

#include <cstring>
#include <vector>

namespace framework {
namespace gtk {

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

bool is_own_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri && g_str_has_prefix(uri, "app://localhost/");
}

}  // namespace gtk

using namespace gtk;

namespace {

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
  rt.seal_key = secret_service_key(rt.context.config.identifier);
  rt.handle.pool().spawn([] { warm_secret_service(); });

  // One name for the process and both windows' class, whatever the executable is called: the
  // desktop entry's StartupWMClass (and the Wayland app id) must match it for the dock to group
  // the windows under the entry's icon.
  const std::string app_name = desktop_app_name(rt.context.config.product_name);
  g_set_prgname(app_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("could not open the display");
  gdk_set_program_class(app_name.c_str());  // after the initialisation, which sets its own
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

  // Local recordings play from the media server; its address is known only once it listens.
  if (auto origin = media_origin())
    rt.context.config.content_security_policy = with_media_source(rt.context.config.content_security_policy, *origin);
  else
    g_warning("%s", origin.error().c_str());

  rt.web_context = webkit_web_context_new();
  if (!rt.options.web_process_dir.empty())
    webkit_web_context_set_web_extensions_directory(rt.web_context, rt.options.web_process_dir.c_str());
  webkit_web_context_register_uri_scheme(rt.web_context, k_app_scheme, serve_asset, &rt, nullptr);
  g_signal_connect(rt.web_context, "download-started", G_CALLBACK(on_download_started), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(rt.web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, k_app_scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, k_app_scheme);
  if (rt.options.automation) {
    webkit_web_context_set_automation_allowed(rt.web_context, TRUE);
    g_signal_connect(rt.web_context, "automation-started", G_CALLBACK(on_automation_started), &rt);
  }

  for (const auto& def : rt.context.config.windows) {
    if (!def.create) continue;
    WebKitWebView* related = rt.windows.empty() ? nullptr : rt.windows.front()->view;
    if (auto created = create_window(rt, def, related); !created) return std::unexpected(created.error());
  }
  struct DeferredTimer {
    Runtime* rt;
    guint id = 0;
  } deferred{&rt};
  deferred.id = g_timeout_add_seconds(k_deferred_load_latest_s, [](gpointer data) -> gboolean {
    auto* timer = static_cast<DeferredTimer*>(data);
    timer->id = 0;
    load_all_deferred(*timer->rt);
    return G_SOURCE_REMOVE;
  }, &deferred);
  // SIGTERM asks to quit as the main window's close does: the page's quit flow saves an open
  // recording, then exits. A second one ends the process at once.
  std::optional<QuitOnFirstTerm> term;
  term.emplace([&rt] {
    if (Window* main = rt.find("main")) request_close(rt, *main);
    else if (gtk_main_level() > 0) gtk_main_quit();
  });
  gtk_main();
  term.reset();
  if (deferred.id) g_source_remove(deferred.id);
  for (auto& w : rt.windows) rt.resource_table.remove_window(w->def.label);
  shutdown_menus();
  for (auto& w : rt.windows)
    if (w->window) gtk_widget_destroy(w->window);
  g_object_unref(rt.web_context);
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
