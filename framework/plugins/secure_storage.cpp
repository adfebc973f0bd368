// Sealing and opening short secrets. Keyring calls block, so they run on the pool. Error texts
// never carry the text that was given.
#include "framework/plugin.hpp"

namespace framework {

bool handle_secure_storage(CommandCall& call, const Admission& admission, PluginHost& host, SealKeySource key) {
  const std::string op = admission.operation;
  if (op != "seal" && op != "open" && op != "is_available") return false;
  auto args = call_args(call);
  if (!args) {
    call.responder->reject(args.error());
    return true;
  }
  const char* field = op == "seal" ? "text" : "sealed";
  std::string input;
  if (op != "is_available") {
    auto it = args->find(field);
    if (it == args->end() || !it->is_string()) {
      call.responder->reject(std::string("missing ") + field + " argument");
      return true;
    }
    input = it->get<std::string>();
  }
  // "prompt": false opens only with a key the keyring gives without asking the user; a locked
  // keyring then answers "locked" at once, so the page can draw its window before it waits.
  const auto prompt_arg = args->find("prompt");
  const KeyringPrompt prompt = op == "open" && prompt_arg != args->end() && *prompt_arg == false
                                   ? KeyringPrompt::never
                                   : KeyringPrompt::allowed;
  auto responder = call.responder;
  host.app().pool().spawn(
      [responder, op, prompt, input = std::move(input), key = std::move(key)]() mutable {
        if (op == "is_available") {
          auto k = key(KeyringPrompt::allowed);
          if (k) return responder->resolve(true);
          if (k.error() == k_safe_storage_unavailable) return responder->resolve(false);
          return responder->reject(k.error());
        }
        auto result = op == "seal" ? seal_text(input, key) : open_text(input, key, prompt);
        std::fill(input.begin(), input.end(), '\0');
        if (result) responder->resolve(std::move(*result));
        else responder->reject(result.error());
      },
      [responder](std::string) { responder->reject("secure storage failed"); });
  return true;
}

}  // namespace framework
