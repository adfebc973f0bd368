// The one owner of a take's journal, with real files in a temp folder: two descriptors of this
// process, and a second process that holds the lock until it is killed.
#include "framework/file_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

struct Folder {
  fs::path dir;
  Folder() {
    std::string tmpl = (fs::temp_directory_path() / "zv-lock-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
  }
  ~Folder() { fs::remove_all(dir); }
  [[nodiscard]] framework::EntryAt entry(const std::string& name) const {
    return {framework::UniqueFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), name};
  }
  [[nodiscard]] std::optional<framework::FileLock> take(const std::string& name = "take.lock") const {
    auto lock = framework::try_lock_file(entry(name), name);
    EXPECT_TRUE(lock.has_value()) << lock.error();
    return lock ? std::move(*lock) : std::nullopt;
  }
};

TEST(FileLock, OneHolderAtATimeInOneProcessAndTheFileStaysWhenAHolderGoes) {
  Folder f;
  auto first = f.take();
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(f.take().has_value()) << "a second descriptor of this process got a held lock";
  first.reset();  // a page that went: its held objects are let go
  EXPECT_TRUE(fs::exists(f.dir / "take.lock"));
  auto second = f.take();
  ASSERT_TRUE(second.has_value());
  // The owner is done: the file goes with the lock, and the next taker makes it again.
  second->release_and_remove();
  EXPECT_FALSE(fs::exists(f.dir / "take.lock"));
  EXPECT_TRUE(f.take().has_value());
}

TEST(FileLock, AnotherProcessHoldsItUntilItIsKilled) {
  Folder f;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto lock = framework::try_lock_file(f.entry("take.lock"), "take.lock");
    const char held = lock && *lock ? 'y' : 'n';
    (void)::write(ready[1], &held, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(held, 'y');
  EXPECT_FALSE(f.take().has_value()) << "taken while another process holds it";
  // Killed, as a program that never saves its take: the kernel lets its lock go.
  ::kill(child, SIGKILL);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_TRUE(f.take().has_value());
}

TEST(FileLock, RefusesWhatIsNotAFile) {
  Folder f;
  fs::create_directory(f.dir / "folder");
  fs::create_symlink(f.dir / "elsewhere", f.dir / "link");
  for (const char* name : {"folder", "link"}) {
    auto lock = framework::try_lock_file(f.entry(name), name);
    EXPECT_FALSE(lock.has_value()) << name;
  }
  EXPECT_FALSE(fs::exists(f.dir / "elsewhere"));
}

}  // namespace
