// Dispatch: each admitted command call to the module that answers it.
#include "framework/core/gtk_runtime.hpp"
#include "framework/autostart.hpp"
#include "framework/core/gtk_menu.hpp"
#include "framework/image.hpp"
#include "framework/op_table.hpp"

namespace framework::gtk {
namespace {

void answer(CommandCall& call, std::expected<Json, std::string> result) {
  if (result) call.responder->resolve(std::move(*result));
  else call.responder->reject(result.error());
}

std::filesystem::path data_dir(Runtime& rt) { return rt.folder("appData"); }

// Fixed when the program is built, so it names the build's architecture and not the machine's: a
// 32-bit x86 build says i686 on a 64-bit system too.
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

// Asks the kernel for the running program's path. The overload with an error code keeps a failed
// read from throwing; the result is then an empty path.
std::filesystem::path own_executable() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe;
}

UpdaterSettings updater_settings(const Runtime& rt) {
  const auto& s = rt.context.config.plugin_settings;
  const Json updater = s.contains("updater") ? s["updater"] : Json::object();
  const Json endpoints = updater.value("endpoints", Json::array());
  // Only the first endpoint is used. An empty list, a value that is not a list, or a first entry
  // that is not a string gives an empty endpoint.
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

// Does a built-in menu action for the window with this label, and nothing when the window is gone
// or the action is unknown. close_window takes the same request_close path as the first SIGTERM
// does for the main window.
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

namespace {

// One admitted call of a framework area, and what the area's handler may use.
struct AreaCall {
  Runtime& rt;
  Window& w;  // the calling window
  // This reference, like admission and args, points to a local of dispatch and ends with it. A
  // handler that answers later must keep the responder or move the call out, as the dialogs do.
  CommandCall& call;
  const Admission& admission;
  const Json& args;
  [[nodiscard]] const std::string& op() const { return admission.operation; }
};
// Every handler answers the call itself, now or later.
using AreaHandler = void (*)(AreaCall& c);

// For a plugin that says whether it serves the operation.
void served_or_not_found(AreaCall& c, bool served) {
  if (!served) c.call.responder->reject(command_not_found(c.call.name));
}

// Listeners are counted per event name in the calling window: two listens and one unlisten leave
// 1, and a second unlisten erases the entry. An unlisten without a listen is ignored. The last
// branch takes any other operation than listen, unlisten and emit as an emit to a target.
void events(AreaCall& c) {
  const std::string event = c.args.value("event", "");
  if (event.empty()) return c.call.responder->reject("missing event argument");
  if (c.op() == "listen") {
    ++c.w.listeners[event];
  } else if (c.op() == "unlisten") {
    if (auto it = c.w.listeners.find(event); it != c.w.listeners.end() && --it->second <= 0) c.w.listeners.erase(it);
  } else if (c.op() == "emit") {
    c.rt.deliver(event, c.args.value("payload", Json()), std::nullopt);
  } else {
    c.rt.deliver(event, c.args.value("payload", Json()), c.args.value("target", ""));
  }
  c.call.responder->resolve(Json());
}

// Copies the icon into the resource table under the calling window's label and answers with its
// id, which the page can later give to the resources area for removal. Without pixels the answer
// is null.
void default_window_icon(AreaCall& c) {
  const auto& icon = c.rt.context.default_window_icon;
  if (icon.rgba.empty()) return answer(c.call, Json());
  answer(c.call, Json(c.rt.resource_table.add(c.w.def.label, std::make_shared<Image>(Image{icon.width, icon.height, icon.rgba}))));
}

constexpr Op<AreaHandler> k_app_ops[] = {
    {"name", [](AreaCall& c) { answer(c.call, Json(c.rt.context.package.name)); }},
    {"version", [](AreaCall& c) { answer(c.call, Json(c.rt.context.config.version)); }},
    {"identifier", [](AreaCall& c) { answer(c.call, Json(c.rt.context.config.identifier)); }},
    {"bundle_type", [](AreaCall& c) { answer(c.call, Json()); }},
    {"framework_version", [](AreaCall& c) { answer(c.call, Json("0.2.1")); }},
    {"supports_multiple_windows", [](AreaCall& c) { answer(c.call, Json(true)); }},
    {"default_window_icon", default_window_icon},
};

void app(AreaCall& c) {
  if (const AreaHandler* op = find_op(k_app_ops, c.op())) return (*op)(c);
  answer(c.call, std::unexpected(not_available_yet(c.call.name)));
}

// Notes what is wanted and ends the main loop; run_application reads restart and exit_status after
// gtk_main returns. Any operation but exit means restart.
void process(AreaCall& c) {
  if (c.op() == "exit") c.rt.exit_status = c.args.value("code", 0);
  else c.rt.restart = true;
  c.call.responder->resolve(Json());
  // Let the answer reach the page before the loop ends.
  g_idle_add([](gpointer) -> gboolean {
    if (gtk_main_level() > 0) gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
}

// Modules report in three ways: some answer the call themselves, some return whether they serve
// the operation, and some return a result for answer() to pass on. A new entry needs the wrapper
// that fits its module, or the call may be left without an answer.
constexpr Op<AreaHandler> k_areas[] = {
    {"fs", [](AreaCall& c) { handle_fs(c.call, c.admission, c.rt); }},
    {"store", [](AreaCall& c) { served_or_not_found(c, handle_store(c.call, c.admission, c.rt, data_dir(c.rt))); }},
    {"http", [](AreaCall& c) { served_or_not_found(c, handle_http(c.call, c.admission, c.rt)); }},
    {"path", [](AreaCall& c) { served_or_not_found(c, handle_path(c.call, c.admission, c.rt)); }},
    {"window", [](AreaCall& c) { answer(c.call, window_op(c.rt, c.op(), c.args, c.w)); }},
    {"webview", [](AreaCall& c) { answer(c.call, webview_op(c.rt, c.op(), c.args, c.w)); }},
    {"image", [](AreaCall& c) { handle_image(c.call, c.admission, c.rt, global_scope(c.rt, "fs")); }},
    {"menu", [](AreaCall& c) { answer(c.call, menu_op(c.op(), c.args, c.w.def.label)); }},
    {"tray", [](AreaCall& c) { answer(c.call, tray_op(c.op(), c.args, c.w.def.label)); }},
    {"notification",
     [](AreaCall& c) {
       served_or_not_found(c, handle_notification(c.call, c.admission, c.rt, c.rt.context.config.product_name));
     }},
    {"updater", [](AreaCall& c) { served_or_not_found(c, handle_updater(c.call, c.admission, c.rt, updater_settings(c.rt))); }},
    {"autostart",
     [](AreaCall& c) { served_or_not_found(c, handle_autostart(c.call, c.admission, c.rt, autostart_settings(c.rt))); }},
    {"secure_storage",
     [](AreaCall& c) {
       served_or_not_found(c, handle_secure_storage(c.call, c.admission, c.rt, c.rt.seal_key));
     }},
    {"event", events},
    {"app", app},
    {"resources",
     [](AreaCall& c) {
       if (!c.rt.resource_table.remove(c.args.value("rid", -1), c.w.def.label))
         return c.call.responder->reject("resource not found");
       c.call.responder->resolve(Json());
     }},
    {"dialog",
     [](AreaCall& c) {
       // Any operation but message opens a file dialog, and only save makes it one for writing.
       // The call is moved out here, so nothing after the handler may rely on its contents.
       if (c.op() == "message") message_dialog(c.w, std::move(c.call), c.args);
       else file_dialog(c.rt, c.w, std::move(c.call), c.args, c.op() == "save");
     }},
    {"opener", [](AreaCall& c) { answer(c.call, opener_op(c.rt, c.w.def.label, c.op(), c.args, c.admission)); }},
    {"process", process},
    {"deep_link",
     [](AreaCall& c) {
       // The lock covers both the test and the copy, so the links cannot change between them.
       // Without links the answer is null.
       std::lock_guard lock(c.rt.links_mutex);
       answer(c.call, c.rt.current_links ? Json(*c.rt.current_links) : Json());
     }},
};

}  // namespace

// The text before the first dot picks the area: "window.x" goes to window, and a name without a
// dot has an empty area. A framework call passes the permission tables, then the reading of its
// arguments, then the handler; the first step that fails rejects it.
void dispatch(Runtime& rt, Window& w, bool own_page, CommandCall call) {
  const auto dot = call.name.find('.');
  const std::string area = dot == std::string::npos ? std::string() : call.name.substr(0, dot);
  if (!is_framework_area(area)) {
    // The program's own commands bypass the tables, but only the app's own pages may call them.
    if (!own_page) return call.responder->reject(not_allowed(call.name, call.window_label));
    // Copied before the handler runs, so the rejection below does not depend on what the handler
    // did with the call.
    auto responder = call.responder;
    const std::string name = call.name;
    if (!rt.handler || !rt.handler(call, rt.handle)) responder->reject(command_not_found(name));
    return;
  }
  // Admission comes before the arguments are read, so a call that is not allowed is refused
  // whatever it carries.
  auto admission = rt.authority->admit(call.name, call.window_label, own_page);
  if (!admission) return call.responder->reject(admission.error());
  auto args = call_args(call);
  if (!args) return call.responder->reject(args.error());
  AreaCall c{.rt = rt, .w = w, .call = call, .admission = *admission, .args = *args};
  const AreaHandler* handler = find_op(k_areas, area);
  if (!handler) return call.responder->reject(command_not_found(call.name));
  // An argument of another type than a handler reads throws from deep inside it; on this thread
  // that would end the program, so the page hears of it instead. A handler may have moved the call.
  auto responder = call.responder;
  const std::string name = call.name;
  try {
    (*handler)(c);
  } catch (const std::exception& e) {
    // Only what is thrown before the handler returns arrives here. Callbacks that run later, such
    // as a dialog's response, are outside this guard.
    responder->reject(name + " failed: " + e.what());
  }
}

}  // namespace framework::gtk
