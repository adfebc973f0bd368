// The recogniser's OpenMP spin count: what is chosen from the costs of waiting, and that the
// choice is in force from the program's start unless the user chose a wait policy or a spin
// count. Each start-up case runs this program afresh with its environment, because libgomp reads
// its settings once, before main; the child prints what libgomp uses.
#include "engine/openmp_wait.hpp"

#include <gtest/gtest.h>

#include <omp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr const char* PRINT_FLAG = "--print-openmp-settings";

// libgomp's own listing of its settings, on standard error, after what the program set.
int print_openmp_settings() {
  if (::dup2(STDOUT_FILENO, STDERR_FILENO) < 0) return 1;
  const char* set = std::getenv("GOMP_SPINCOUNT");
  std::printf("  environment GOMP_SPINCOUNT = '%s'\n", set ? set : "unset");
  std::fflush(stdout);
  omp_display_env(1);
  return 0;
}

// What a fresh copy of this program prints of its settings, run with `extra` added to an
// environment cleared of the OpenMP settings.
std::string settings_in_child(const std::vector<std::string>& extra) {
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
  return text;
}

// The value shown for `name` in a child's settings.
std::string setting(const std::string& text, const std::string& name) {
  const std::string key = "  " + name + " = '";
  auto at = text.find(key);
  if (at == std::string::npos) return "not shown";
  at += key.size();
  return text.substr(at, text.find('\'', at) - at);
}

TEST(OpenmpWait, SpinFollowsWhatWakingATeamCosts) {
  using engine::SpinReason;
  using engine::WaitCosts;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* why;
    int team;
    std::optional<WaitCosts> costs;
    std::optional<unsigned long long> count;
    SpinReason reason;
  };
  const Case cases[] = {
      {"one thread never waits for another", 1, WaitCosts{140, 11}, std::nullopt, SpinReason::lone_thread},
      {"nothing measured: the CLI's default", 8, std::nullopt, std::nullopt, SpinReason::not_measured},
      {"a zero wake-up is no measurement", 8, WaitCosts{0, 11}, std::nullopt, SpinReason::not_measured},
      {"a broken clock is no measurement", 8, WaitCosts{nan, 11}, std::nullopt, SpinReason::not_measured},
      {"a zero spin round is no measurement", 8, WaitCosts{140, 0}, std::nullopt, SpinReason::not_measured},
      // the virtual machine where only libgomp's default kept up with whisper.cpp's CLI
      {"dear wake-ups: libgomp's default", 8, WaitCosts{140, 11}, std::nullopt, SpinReason::dear_wake_up},
      {"just dear", 8, WaitCosts{50, 11}, std::nullopt, SpinReason::dear_wake_up},
      {"cheaper: spin through three wake-ups", 8, WaitCosts{20, 11}, 5'454, SpinReason::measured},
      {"two threads measure alike", 2, WaitCosts{40, 10}, 12'000, SpinReason::measured},
      {"cheap wake-ups: the shortest spin", 8, WaitCosts{2, 10}, 1'000, SpinReason::at_floor},
      {"just at the floor", 8, WaitCosts{1, 3}, 1'000, SpinReason::at_floor},
      {"very fast spin rounds: never longer than libgomp's default", 8, WaitCosts{40, 0.3}, 300'000, SpinReason::at_cap},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto choice = engine::choose_spin_count(c.team, c.costs);
    EXPECT_EQ(choice.count, c.count);
    EXPECT_EQ(choice.reason, c.reason);
  }
}

TEST(OpenmpWait, TheChosenCountIsInForceUnlessTheUserChose) {
  struct Case {
    std::vector<std::string> env;
    const char* spin_count;
  };
  const Case cases[] = {
      {{"GOMP_SPINCOUNT=7"}, "7"},
      {{"OMP_WAIT_POLICY=passive"}, "0"},
      {{"OMP_WAIT_POLICY=active"}, "30000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env.front());
    const std::string settings = settings_in_child(c.env);
    EXPECT_EQ(setting(settings, "GOMP_SPINCOUNT"), c.spin_count);
    EXPECT_EQ(setting(settings, "environment GOMP_SPINCOUNT"), c.env.front().starts_with("GOMP_") ? "7" : "unset");
  }
  // Left alone, the program measured and chose before libgomp started: libgomp runs with what it
  // set, or with its own default where one thread makes no choice.
  const std::string settings = settings_in_child({});
  const std::string chosen = setting(settings, "environment GOMP_SPINCOUNT");
  const std::string in_force = setting(settings, "GOMP_SPINCOUNT");
  if (chosen == "unset") {
    EXPECT_EQ(in_force, std::to_string(engine::LIBGOMP_DEFAULT_SPIN_COUNT));
  } else {
    EXPECT_EQ(in_force, chosen);
    const unsigned long long count = std::stoull(chosen);
    EXPECT_GE(count, 1'000u);
    EXPECT_LE(count, engine::LIBGOMP_DEFAULT_SPIN_COUNT);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], PRINT_FLAG) == 0) return print_openmp_settings();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
