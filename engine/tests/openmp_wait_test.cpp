// The recogniser's OpenMP spin count is in force from the program's start, unless the user chose
// a wait policy or a spin count. Each case starts this program afresh with its environment,
// because libgomp reads its settings once, before main; the child prints what libgomp uses.
#include <gtest/gtest.h>

#include <omp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr const char* PRINT_FLAG = "--print-openmp-settings";

// libgomp's own listing of its settings, on standard error.
int print_openmp_settings() {
  if (::dup2(STDOUT_FILENO, STDERR_FILENO) < 0) return 1;
  omp_display_env(1);
  return 0;
}

// The value libgomp shows for `name` in a fresh copy of this program run with `extra` added to
// an environment cleared of the OpenMP settings.
std::string setting_in_child(const std::vector<std::string>& extra, const std::string& name) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "OMP_", 4) != 0 && std::strncmp(*e, "GOMP_", 5) != 0) env.emplace_back(*e);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2];
  if (::pipe(out) != 0) return "pipe failed";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string self = "/proc/self/exe";
  std::array<char*, 3> argv{self.data(), const_cast<char*>(PRINT_FLAG), nullptr};
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  if (spawned != 0) return "spawn failed";
  int status = 0;
  ::waitpid(pid, &status, 0);

  const std::string key = "  " + name + " = '";
  auto at = text.find(key);
  if (at == std::string::npos) return "not shown";
  at += key.size();
  return text.substr(at, text.find('\'', at) - at);
}

TEST(OpenmpWait, SpinsBrieflyUnlessTheUserChose) {
  struct Case {
    std::vector<std::string> env;
    const char* spin_count;
  };
  const Case cases[] = {
      {{}, "1000"},
      {{"GOMP_SPINCOUNT=7"}, "7"},
      {{"OMP_WAIT_POLICY=passive"}, "0"},
      {{"OMP_WAIT_POLICY=active"}, "30000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env.empty() ? "nothing set" : c.env.front());
    EXPECT_EQ(setting_in_child(c.env, "GOMP_SPINCOUNT"), c.spin_count);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], PRINT_FLAG) == 0) return print_openmp_settings();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
