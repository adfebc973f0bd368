// Deep links and the single instance: a second launch hands its command line to the first.
#include "framework/core/gtk_runtime.hpp"
#include "framework/deep_link.hpp"
#include "framework/single_instance.hpp"

#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

namespace framework::gtk {
namespace {

std::vector<std::string> link_schemes(const Runtime& rt) {
  std::vector<std::string> out;
  const auto& s = rt.context.config.plugin_settings;
  if (s.contains("deep-link") && s["deep-link"].contains("desktop"))
    for (const auto& v : s["deep-link"]["desktop"].value("schemes", Json::array()))
      if (v.is_string()) out.push_back(v);
  return out;
}

}  // namespace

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

namespace {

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

}  // namespace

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

}  // namespace framework::gtk
