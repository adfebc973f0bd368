// Desktop notifications. The desktop has no permission prompt, no pending or scheduled
// notifications, no channels and no action types: those operations answer as granted or empty.
#include "framework/notifier.hpp"
#include "framework/plugin.hpp"

#include <cstdio>

namespace framework {
namespace {

std::expected<Notification, std::string> notification_of(const Json& options, const std::string& app_name) {
  if (!options.is_object()) return std::unexpected("the notification options are not an object");
  auto text = [&](const char* key) {
    auto it = options.find(key);
    return it != options.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  Notification n{.app_name = app_name, .title = text("title"), .body = text("body"), .icon = text("icon")};
  if (n.title.empty()) return std::unexpected("a notification needs a title");
  return n;
}

// The page is answered before the bus is: a slow or missing daemon never holds it up.
void send_later(PluginHost& host, std::vector<Notification> batch) {
  host.app().pool().spawn([batch = std::move(batch)] {
    for (const auto& n : batch)
      if (auto sent = send_desktop_notification(n); !sent) std::fprintf(stderr, "[notification] %s\n", sent.error().c_str());
  });
}

}  // namespace

bool handle_notification(CommandCall& call, const Admission& admission, PluginHost& host,
                         const std::string& app_name) {
  auto args = call_args(call);
  if (!args) {
    call.responder->reject(args.error());
    return true;
  }
  const std::string& op = admission.operation;
  if (op == "notify" || op == "show") {
    auto n = notification_of(args->value("options", Json()), app_name);
    if (!n) {
      call.responder->reject(n.error());
      return true;
    }
    // Answered once the desktop has taken it or refused it (off the UI thread), so a page can
    // tell the user itself what the desktop could not show.
    auto responder = call.responder;
    host.app().pool().spawn(
        [responder, n = std::move(*n)] {
          auto sent = send_desktop_notification(n);
          if (sent) return responder->resolve(Json());
          std::fprintf(stderr, "[notification] %s\n", sent.error().c_str());
          responder->reject(sent.error());
        },
        [responder](std::string why) { responder->reject(std::move(why)); });
  } else if (op == "batch") {
    const Json list = args->value("notifications", Json());
    if (!list.is_array()) {
      call.responder->reject("missing notifications argument");
      return true;
    }
    std::vector<Notification> batch;
    for (const auto& options : list) {
      auto n = notification_of(options, app_name);
      if (!n) {
        call.responder->reject(n.error());
        return true;
      }
      batch.push_back(std::move(*n));
    }
    send_later(host, std::move(batch));
    call.responder->resolve(Json());
  } else if (op == "is_permission_granted") {
    call.responder->resolve(true);
  } else if (op == "request_permission" || op == "permission_state" || op == "check_permissions") {
    call.responder->resolve("granted");
  } else if (op == "get_pending" || op == "get_active" || op == "list_channels") {
    call.responder->resolve(Json::array());
  } else if (op == "cancel" || op == "remove_active" || op == "register_action_types" ||
             op == "register_listener" || op == "create_channel" || op == "delete_channel") {
    call.responder->resolve(Json());
  } else {
    return false;
  }
  return true;
}

}  // namespace framework
