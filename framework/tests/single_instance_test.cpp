// The hand-over of a second launch to the running instance, with real sockets in a temp folder.
#include "framework/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Gives each test a folder of its own, so a lock or socket left by one test cannot meet another.
// `base` is a path prefix, not a file: StartingInstance adds .lock and .sock to it.
struct Base {
  fs::path dir;
  std::string base;
  Base() {
    std::string tmpl = (fs::temp_directory_path() / "zv-instance-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    base = (dir / "app").string();
  }
  ~Base() { fs::remove_all(dir); }
};

// A first instance that has taken the lock and has not bound its socket yet.
struct StartingInstance {
  int fd;
  // An flock belongs to the open file description, so a second open of the same file conflicts
  // even inside this process; that lets one test play both launches.
  explicit StartingInstance(const std::string& base) : fd(::open((base + ".lock").c_str(), O_RDWR | O_CREAT, 0600)) {
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  }
  // Closing the descriptor drops the lock, while the .lock file stays on disk.
  ~StartingInstance() { ::close(fd); }
  // Binds the socket and gives the first message handed over.
  std::string listen_and_take(const std::string& base) const {
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, (base + ".sock").c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(s, 4), 0);
    const int client = ::accept(s, nullptr, nullptr);
    std::string text;
    char buf[256];
    // The message may come in pieces; reading stops once the sender closes its end (0) or on an
    // error (-1).
    for (ssize_t n; (n = ::recv(client, buf, sizeof buf, 0)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(client);
    ::close(s);
    return text;
  }
};

TEST(SingleInstance, ASecondLaunchWaitsForAStartingFirstAndHandsOver) {
  Base b;
  StartingInstance first(b.base);
  // A thread of its own is needed, since listen_and_take blocks in accept until this call
  // connects.
  auto second = std::async(std::launch::async, [&] {
    framework::InstanceLock lock;
    return framework::take_or_hand_over(b.base, "{\"args\":[\"zv\",\"zorpavello://share/t\"]}", lock, 10s);
  });
  std::this_thread::sleep_for(300ms);  // the first is still starting: no socket yet
  EXPECT_EQ(first.listen_and_take(b.base), "{\"args\":[\"zv\",\"zorpavello://share/t\"]}");
  auto role = second.get();
  ASSERT_TRUE(role) << role.error();
  EXPECT_EQ(*role, framework::InstanceRole::HandedOver);
}

TEST(SingleInstance, TheLockOfAnEndedFirstIsTakenAndASilentOneIsAnError) {
  Base b;
  {
    auto first = std::make_unique<StartingInstance>(b.base);
    auto second = std::async(std::launch::async, [&] {
      framework::InstanceLock lock;
      auto role = framework::take_or_hand_over(b.base, "{}", lock, 10s);
      // listen_fd is read here because `lock` ends with the lambda.
      return std::pair{role, lock.listen_fd >= 0};
    });
    std::this_thread::sleep_for(200ms);
    first.reset();  // ends without ever listening
    auto [role, listening] = second.get();
    ASSERT_TRUE(role) << role.error();
    EXPECT_EQ(*role, framework::InstanceRole::First);
    EXPECT_TRUE(listening);
  }
  // The constructor's check also shows that the lock won above has been released. This holder
  // neither listens nor ends, so the call below can only run out of its 200 ms.
  StartingInstance hung(b.base);
  framework::InstanceLock lock;
  auto role = framework::take_or_hand_over(b.base, "{}", lock, 200ms);
  ASSERT_FALSE(role);
  EXPECT_EQ(role.error(), "another instance holds the lock but does not answer");
}

}  // namespace
