/*
 * Decides by a lock on a file whether this process is the first one, and carries a later launch's
 * message to the first over a Unix stream socket. take_or_hand_over tries the lock and then the
 * socket in turn, until one of them succeeds or the wait runs out. Only a process that has the
 * lock removes and rebinds the socket's name. Both descriptors and the path live in InstanceLock,
 * and its release gives them back.
 */
#include "framework/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

namespace framework {
namespace {

std::string system_text(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// The struct starts zeroed and the copy stops one byte short of the field, so the path in it keeps
// its terminating null.
sockaddr_un socket_address(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  return addr;
}

// False when nobody listens there (yet).
bool send_to_running(const std::string& socket_path, const std::string& message) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_un addr = socket_address(socket_path);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return false;
  }
  std::size_t sent = 0;
  while (sent < message.size()) {
    // MSG_NOSIGNAL turns a peer that has gone into an error return; without it SIGPIPE would end
    // this process.
    const auto n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return sent == message.size();
}

}  // namespace

void InstanceLock::release() {
  // A process that handed its message over never opened a listening socket, so it leaves the
  // running instance's name in place.
  if (listen_fd >= 0) {
    ::close(listen_fd);
    ::unlink(socket_path.c_str());
    listen_fd = -1;
  }
  // The lock goes last: closing its descriptor drops it, and by then the socket's name is gone, so
  // a successor's fresh socket cannot be unlinked here.
  if (lock_fd >= 0) ::close(lock_fd);
  lock_fd = -1;
}

std::expected<InstanceRole, std::string> take_or_hand_over(const std::string& base, const std::string& message,
                                                         InstanceLock& lock, std::chrono::milliseconds wait) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(base).parent_path(), ec);
  lock.lock_fd = ::open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock.lock_fd < 0) return std::unexpected(system_text("cannot create the single-instance lock"));
  lock.socket_path = base + ".sock";
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (::flock(lock.lock_fd, LOCK_EX | LOCK_NB) != 0) {
    if (send_to_running(lock.socket_path, message)) {
      lock.release();
      return InstanceRole::HandedOver;
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return std::unexpected(std::string("another instance holds the lock but does not answer"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::unlink(lock.socket_path.c_str());
  // The unlink comes first because bind refuses a path that exists, even one left by a dead
  // process; holding the lock means no running instance still needs it.
  lock.listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const sockaddr_un addr = socket_address(lock.socket_path);
  if (lock.listen_fd < 0 || ::bind(lock.listen_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(lock.listen_fd, 8) != 0)
    return std::unexpected(system_text("cannot open the single-instance socket"));
  ::chmod(lock.socket_path.c_str(), 0600);
  return InstanceRole::First;
}

}  // namespace framework
