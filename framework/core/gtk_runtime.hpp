// The GTK backend's shared state: the windows, the runtime that owns them, and what its areas
// (the app scheme, windows, dialogs, opener, dispatch, deep links, web views) call in each other.
// Private to framework/core.
#pragma once

#include "framework/app.hpp"
#include "framework/plugin.hpp"
#include "framework/single_instance.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace framework::gtk {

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
// The content type of an answer whose body is the bytes themselves; the page's bridge reads it as bytes.
constexpr const char* k_byte_answer_type = "application/octet-stream";
// Where a page asks why a byte answer failed part way, by the number it gave the call ("zv-call").
constexpr std::string_view k_failure_path = "/__native/failure/";
constexpr const char* k_close_requested = "window://close-requested";
constexpr const char* k_focus_changed = "window://focus-changed";
constexpr const char* k_new_url = "deep-link://new-url";

struct Runtime;

struct Window {
  Window(Runtime& owner, WindowDefinition definition) : runtime(owner), def(std::move(definition)) {}
  Runtime& runtime;  // owns the window and outlives it: what the window's signal handlers reach
  WindowDefinition def;
  GtkWidget* window = nullptr;  // null once destroyed
  WebKitWebView* view = nullptr;
  GtkWidget* parking = nullptr;  // holds the view while the page has the window hidden (park_view)
  bool always_on_top = false;
  std::string deferred_url;  // a window hidden at start: its page, until it is loaded (load_deferred)
  std::string shell_load;    // UI thread only: the page the shell asked for, until the view's policy sees it
  std::map<std::string, int> listeners;  // UI thread only: event name to listener count
  mutable std::mutex picked_mutex;       // guards picked
  std::set<std::filesystem::path> picked;
  // UI thread only: reloads after the web process ended, counted within one minute.
  gint64 reload_window_start = 0;
  int quick_reloads = 0;
};

// Runs `fn` on the UI thread (at once when already there).
void on_ui_thread(std::function<void()> fn);

// One per run, made by run_application and handed to what needs it: the windows hold it, and the
// scheme and automation handlers get it as their user data. UI thread only, except the fields
// with a lock of their own and the PluginHost calls, which any thread may make.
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
  // The one sealing key source of the run, so both windows share one ask of the keyring (and one
  // unlock prompt). Set before the loop starts; the source has a lock of its own.
  SealKeySource seal_key;
  // Why byte answers failed part way, by window and call number, until the page asks. Any thread.
  std::mutex failures_mutex;  // guards failures
  std::map<std::pair<std::string, std::string>, std::string> failures;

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
  // What the window's own page may read with fs.read_file, scopes and all.
  Scope read_scope(const std::string& label) const override {
    if (!authority) return {};
    auto admitted = authority->admit("fs.read_file", label, true);
    return admitted ? admitted->scope : Scope{};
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

bool is_own_page(WebKitWebView* view);

// The app's own scheme (app_scheme.cpp); `runtime` is the Runtime.
void serve_asset(WebKitURISchemeRequest* request, gpointer runtime);

// Windows (windows.cpp). UI thread only.
void request_close(Runtime& rt, Window& w);
// The window's page, as the shell loads it: the one own-origin navigation the policy lets start
// a new document. UI thread only.
void load_page(Window& w, const std::string& url);
void load_deferred(Window& w);
void load_all_deferred(Runtime& rt);
constexpr guint k_deferred_load_latest_s = 5;
std::expected<Json, std::string> window_op(Runtime& rt, const std::string& op, const Json& args, Window& caller);
std::expected<Json, std::string> webview_op(Runtime& rt, const std::string& op, const Json& args, Window& caller);

// Dialogs (dialogs.cpp).
void file_dialog(Runtime& rt, Window& w, CommandCall call, const Json& args, bool save);
void message_dialog(Window& w, CommandCall call, const Json& args);

// Opener (opener_gtk.cpp).
Scope global_scope(const Runtime& rt, std::string_view area);
std::expected<Json, std::string> opener_op(Runtime& rt, const std::string& window, const std::string& op,
                                           const Json& args, const Admission& admission);
// An address a view was refused, handed to the system's handler under the opener's global scope.
void open_outside(const Runtime& rt, std::string_view url);

// Dispatch (dispatch.cpp).
void dispatch(Runtime& rt, Window& w, bool own_page, CommandCall call);
void run_predefined(Runtime& rt, const std::string& label, const std::string& action);

// Deep links and single instance (instance.cpp). UI thread.
void handle_command_line(Runtime& rt, const std::vector<std::string>& args, bool announce);
std::expected<bool, std::string> take_instance(Runtime& rt, InstanceLock& inst);

// Windows and their web views (web_views.cpp).
std::string desktop_app_name(std::string name);
// `runtime` is the Runtime.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer runtime);
std::expected<void, std::string> create_window(Runtime& rt, const WindowDefinition& def, WebKitWebView* related);
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer);
// Whether the views' context menus keep an item: editing and copying, never one that navigates,
// downloads, opens a window or (without the developer switch) inspects.
[[nodiscard]] bool keeps_context_menu_action(WebKitContextMenuAction action, bool developer);

}  // namespace framework::gtk
