// Launch at login through the XDG autostart entry; the program starts with no extra arguments.
#include "framework/autostart.hpp"
#include "framework/plugin.hpp"

namespace framework {

bool handle_autostart(CommandCall& call, const Admission& admission, PluginHost& host,
                      const AutostartSettings& settings) {
  const std::string op = admission.operation;
  // Decided before anything is queued, because false tells the caller that this handler did not
  // take the call and will not answer it.
  if (op != "enable" && op != "disable" && op != "is_enabled") return false;
  auto responder = call.responder;
  // The task captures copies of the operation, settings and responder, since it may run after this
  // function has returned and its references are gone.
  host.app().pool().spawn(
      [responder, op, settings] {
        if (op == "is_enabled") return responder->resolve(autostart_enabled(settings.entry));
        auto done = op == "enable" ? enable_autostart(settings.entry, settings.product_name, settings.program)
                                   : disable_autostart(settings.entry);
        if (done) responder->resolve(Json());
        else responder->reject(done.error());
      },
      [responder](std::string why) { responder->reject(std::move(why)); });
  return true;
}

}  // namespace framework
