// Dispatch: each admitted command call to the module that answers it.
#include "framework/core/gtk_runtime.hpp"
#include "framework/autostart.hpp"
#include "framework/core/gtk_menu.hpp"
#include "framework/image.hpp"

namespace framework::gtk {
namespace {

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

}  // namespace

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

}  // namespace framework::gtk
