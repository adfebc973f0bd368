// One running instance per user: a lock file held for the process's life and a local socket
// beside it on which later launches hand over their command line. Plain C++ (Linux).
#pragma once

#include <chrono>
#include <expected>
#include <string>

namespace framework {

struct InstanceLock {
  int lock_fd = -1;
  int listen_fd = -1;  // non-blocking; the caller accepts hand-overs on it
  std::string socket_path;
  InstanceLock() = default;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock() { release(); }
  void release();
};

enum class InstanceRole { First, HandedOver };

// Takes "<base>.lock" and listens on "<base>.sock", or hands `message` to the instance that holds
// the lock. An instance still starting (lock taken, socket not yet bound) is waited for up to
// `wait`; one that ends meanwhile leaves the lock to this process.
[[nodiscard]] std::expected<InstanceRole, std::string> take_or_hand_over(const std::string& base, const std::string& message,
                                                                       InstanceLock& lock,
                                                                       std::chrono::milliseconds wait);

}  // namespace framework
