// The windows and their web views: scripts injected into the app's pages, and the views' signals.
// One file past 400 lines: the scripts stay beside the view that injects them and the signals
// that answer their messages.
#include "framework/core/gtk_runtime.hpp"
#include "framework/console_log.hpp"
#include "framework/core/gtk_menu.hpp"
#include "framework/media_server.hpp"
#include "framework/navigation_policy.hpp"

#include <cstdio>

namespace framework::gtk {
// The product name as the desktop knows the program: lower case, as its desktop entry is named.
std::string desktop_app_name(std::string name) {
  for (char& c : name) c = static_cast<char>(g_ascii_tolower(c));
  return name;
}

namespace {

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

// A drop anywhere but in a text field changes nothing; the view would otherwise load what was
// dropped (a link, a file) in place of the page, or hand it to the browser.
constexpr const char* k_drop_script = R"JS(
(() => {
  const TEXT_INPUTS = ['text', 'search', 'email', 'url', 'tel', 'password', 'number'];
  const takesText = (el) =>
    (el instanceof HTMLTextAreaElement && !el.readOnly && !el.disabled) ||
    (el instanceof HTMLInputElement && TEXT_INPUTS.includes(el.type) && !el.readOnly && !el.disabled) ||
    (el instanceof HTMLElement && el.isContentEditable);
  for (const type of ['dragover', 'drop']) {
    window.addEventListener(type, (event) => {
      if (event.defaultPrevented || takesText(event.target)) return;
      event.preventDefault();
    });
  }
})();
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


// The scheme of an address, for a log line that must not carry the address itself.
std::string scheme_of(std::string_view uri) {
  const auto colon = uri.find(':');
  std::string scheme(colon == std::string_view::npos || colon > 32 ? std::string_view("an unreadable") : uri.substr(0, colon));
  for (char& c : scheme)
    if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.' && c != ' ') c = '?';
  return scheme;
}

// The window never leaves the app: every navigation (a click, a script, a redirect, a drop, a
// context-menu item) and every new-window request is decided here.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer user) {
  auto* w = static_cast<Window*>(user);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // A response the view would not show is a download: a page starts none.
    if (webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = raw ? raw : "";
  const auto target =
      type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? NavigationTarget::NewWindow : NavigationTarget::Window;
  const bool by_shell = target == NavigationTarget::Window && !w->shell_load.empty() && uri == w->shell_load;
  if (by_shell) w->shell_load.clear();
  const char* current = webkit_web_view_get_uri(view);
  const auto verdict =
      decide_navigation({.uri = uri, .target = target, .by_shell = by_shell, .current = current ? current : ""}, k_app_origin);
  if (verdict == NavigationVerdict::Allow) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  if (verdict == NavigationVerdict::HandToOpener) open_outside(w->runtime, uri);
  else g_message("the window %s did not follow a %s: address", w->def.label.c_str(), scheme_of(uri).c_str());
  return TRUE;
}

// No second view is ever made; the new-window decision above has handed a web address on.
GtkWidget* on_create_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  const bool developer = g_getenv("ZV_DEVTOOLS") != nullptr;
  // Kept items, without a separator at either end or two in a row.
  GList* kept = nullptr;
  bool after_item = false;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    const bool separator = webkit_context_menu_item_is_separator(item);
    if (separator ? !after_item : !keeps_context_menu_action(webkit_context_menu_item_get_stock_action(item), developer))
      continue;
    after_item = !separator;
    kept = g_list_append(kept, g_object_ref(item));
  }
  if (GList* last = g_list_last(kept); last && webkit_context_menu_item_is_separator(WEBKIT_CONTEXT_MENU_ITEM(last->data))) {
    g_object_unref(last->data);
    kept = g_list_delete_link(kept, last);
  }
  webkit_context_menu_remove_all(menu);
  for (GList* l = kept; l; l = l->next) webkit_context_menu_append(menu, WEBKIT_CONTEXT_MENU_ITEM(l->data));
  g_list_free_full(kept, g_object_unref);
  // An empty menu is not shown at all.
  return webkit_context_menu_get_n_items(menu) == 0;
}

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
  w->runtime.deliver(k_close_requested, {{"label", w->def.label}}, w->def.label);
  return TRUE;
}

gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer user) {
  auto* w = static_cast<Window*>(user);
  w->runtime.deliver(k_focus_changed, {{"label", w->def.label}, {"focused", event->in != 0}}, w->def.label);
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer user) {
  auto* w = static_cast<Window*>(user);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // A new document: its listeners, menus and native objects start afresh.
  w->listeners.clear();
  forget_window_menu(w->def.label);
  w->runtime.resource_table.remove_window(w->def.label);
  forget_media(w->def.label);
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
  load_page(*w, std::string(k_app_origin) + "/" + w->def.url);
}

void on_window_destroy(GtkWidget*, gpointer user) {
  auto* w = static_cast<Window*>(user);
  if (GtkWidget* parked = std::exchange(w->parking, nullptr)) gtk_widget_destroy(parked);
  w->window = nullptr;
  w->view = nullptr;
  w->listeners.clear();
  forget_window_menu(w->def.label);
  w->runtime.resource_table.remove_window(w->def.label);
  forget_media(w->def.label);
  // The windows left at exit are destroyed after the loop has ended: nothing to quit then.
  if (w->def.label == "main" && gtk_main_level() > 0) gtk_main_quit();
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer runtime) {
  for (auto& w : static_cast<Runtime*>(runtime)->windows)
    if (w->view && w->def.label == "main") return w->view;
  return nullptr;
}

}  // namespace

bool keeps_context_menu_action(WebKitContextMenuAction action, bool developer) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return true;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return developer;
    default:
      return false;
  }
}

// A page starts no download (a link with a download attribute, a file the view cannot show).
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
  g_message("a download a page started was refused");
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer runtime) {
  const auto& rt = *static_cast<Runtime*>(runtime);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, rt.context.config.product_name.c_str());
  const auto& v = rt.context.package.version;
  webkit_application_info_set_version(info, v.major, v.minor, v.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), runtime);
}

// Every window after the first shares the first one's web process (`related`): one process for
// the program's pages instead of one each.
std::expected<void, std::string> create_window(Runtime& rt, const WindowDefinition& def, WebKitWebView* related) {
  auto w = std::make_unique<Window>(rt, def);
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
  std::string boot = "window.__ZV_WINDOW_LABEL__ = " + label.dump() + ";\n" + k_link_click_script + k_drop_script;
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
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer runtime) {
                       load_all_deferred(*static_cast<Runtime*>(runtime));
                     }),
                     &rt);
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
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), w.get());
  g_signal_connect(view, "create", G_CALLBACK(on_create_view), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), w.get());
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), w.get());
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), w.get());
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), w.get());
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus), w.get());
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus), w.get());
  gtk_container_add(GTK_CONTAINER(window), view);

  const std::string url = std::string(k_app_origin) + "/" + def.url;
  w->window = window;
  w->view = WEBKIT_WEB_VIEW(view);
  if (def.visible) load_page(*w, url);
  else w->deferred_url = url;
  if (def.visible) gtk_widget_show_all(window);
  else gtk_widget_show(view);
  rt.windows.push_back(std::move(w));
  return {};
}

}  // namespace framework::gtk
