// How long the recogniser's OpenMP threads spin before they sleep while they wait.
//
// ggml runs every graph on an OpenMP team that meets at a barrier after each node. A thread
// that finds the barrier still closed spins for a number of rounds and then sleeps on a futex;
// the last thread to arrive wakes the sleepers. What a sleep costs differs by machine, and so
// does the spin that fits:
// - Where a team wakes quickly, a spin of 1,000 rounds was as fast as libgomp's default of
//   300,000 on an idle machine and gave the processors back at once when other work wanted
//   them; beside such work, spins of 10,000 to 100,000 made a run two to six times slower.
// - In a virtual machine (16 processors, a team of 8) waking the team took 140 us, each wake-up
//   going through the host, and a spin round 11 ns. There 1,000 rounds made a run four times
//   slower than the default, 3,000 three times, and 30,000 to 100,000 (2 to 8 wake-ups) still
//   1.2 times, idle and beside a light load: the threads keep paying wake-ups at barriers that
//   come faster than a wake-up. Only the default kept up with whisper.cpp's own CLI, which runs
//   with it. Beside other programs that held the processors the default was slow there too (a
//   run took 87 s where 1,000 rounds took 21 s), as slow as the CLI; no one count won both.
// So the spin follows what waking a team costs here, measured once at start (the recogniser's
// team size, the fastest of a few rounds). Where a wake-up costs DEAR_WAKE_US or more (well
// under the virtual machine's 140 us), libgomp's default stands, as in the CLI. Below that the
// spin lasts SLEEP_COST_FACTOR wake-ups, within FLOOR_SPIN_COUNT and the default: a wait longer
// than that, beside a load that holds the processors, is one for a thread that lost its
// processor, and spinning on only keeps it out.
//
// ggml's own thread pool (whisper.cpp built without OpenMP) was no way out: its barrier spins
// without end, and whisper.cpp gives no way to set the pool's polling. libgomp reads its settings
// once, in its constructor, so the count cannot change between runs. libgomp is linked statically
// (see the top-level CMakeLists.txt), so that constructor runs among the program's own, after the
// C library has set up the environment and after this one, which has a higher priority. A wait
// policy or spin count the user set stands, and then nothing is measured. The variable stays in
// the environment; only OpenMP programs read it.
//
// Linked as an object into every program that runs the recogniser: nothing refers to its
// constructor, so in a static library it would be dropped.
#include "engine/openmp_wait.hpp"

#include "engine/speech_model.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace engine {

namespace {

constexpr double DEAR_WAKE_US = 50;
constexpr double SLEEP_COST_FACTOR = 3;
constexpr unsigned long long FLOOR_SPIN_COUNT = 1'000;

}  // namespace

SpinChoice choose_spin_count(int team, std::optional<WaitCosts> costs) {
  if (team < 2) return {std::nullopt, SpinReason::lone_thread};
  if (!costs || !(costs->team_wake_us > 0) || !(costs->spin_round_ns > 0) || !std::isfinite(costs->team_wake_us) ||
      !std::isfinite(costs->spin_round_ns)) {
    return {std::nullopt, SpinReason::not_measured};
  }
  if (costs->team_wake_us >= DEAR_WAKE_US) return {std::nullopt, SpinReason::dear_wake_up};
  const double rounds = SLEEP_COST_FACTOR * costs->team_wake_us * 1000 / costs->spin_round_ns;
  if (rounds <= static_cast<double>(FLOOR_SPIN_COUNT)) return {FLOOR_SPIN_COUNT, SpinReason::at_floor};
  if (rounds >= static_cast<double>(LIBGOMP_DEFAULT_SPIN_COUNT)) return {LIBGOMP_DEFAULT_SPIN_COUNT, SpinReason::at_cap};
  return {static_cast<unsigned long long>(rounds), SpinReason::measured};
}

namespace {

using Clock = std::chrono::steady_clock;

// A few rounds keep the probe to a few milliseconds of the program's start. The fastest of them
// is the machine's own cost: a slower round is one where the sleepers waited for processors that
// other work held, which says how busy the machine was at start, not what a wake-up costs.
constexpr int WAKE_ROUNDS = 5;
// Long enough between rounds for the sleepers' processors to go idle, as after a barrier wait
// that outlasted its spin.
constexpr auto WAKE_GAP = std::chrono::microseconds(300);
constexpr int SPIN_ROUNDS = 20'000;

long futex(std::atomic<int>& word, int op, int value) {
  return ::syscall(SYS_futex, reinterpret_cast<int*>(&word), op, value, nullptr, nullptr, 0);
}

double spin_round_ns() {
  std::atomic<int> word{0};
  const auto start = Clock::now();
  for (int i = 0; i < SPIN_ROUNDS && word.load(std::memory_order_relaxed) == 0; ++i) __builtin_ia32_pause();
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / SPIN_ROUNDS;
}

// The fastest of a few rounds from one futex wake of `team - 1` sleeping threads until all of them
// run.
std::optional<double> team_wake_us(int team) {
  std::atomic<int> generation{0};
  std::atomic<int> awake{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> sleepers;
  std::vector<double> rounds;
  try {
    for (int t = 1; t < team; ++t) {
      sleepers.emplace_back([&] {
        for (int seen = 0;;) {
          int now;
          while ((now = generation.load()) == seen) futex(generation, FUTEX_WAIT_PRIVATE, seen);
          seen = now;
          if (done.load()) return;
          awake.fetch_add(1);
        }
      });
    }
    for (int r = 0; r < WAKE_ROUNDS; ++r) {
      std::this_thread::sleep_for(WAKE_GAP);
      awake.store(0);
      const auto start = Clock::now();
      generation.fetch_add(1);
      futex(generation, FUTEX_WAKE_PRIVATE, team);
      while (awake.load() < team - 1) __builtin_ia32_pause();
      rounds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
  } catch (const std::exception&) {  // a thread could not be started
    rounds.clear();
  }
  done.store(true);
  generation.fetch_add(1);
  futex(generation, FUTEX_WAKE_PRIVATE, team);
  for (auto& s : sleepers) s.join();
  if (rounds.size() < WAKE_ROUNDS) return std::nullopt;
  return *std::min_element(rounds.begin(), rounds.end());
}

bool user_chose_wait() { return std::getenv("OMP_WAIT_POLICY") || std::getenv("GOMP_SPINCOUNT"); }

bool g_user_chose_wait = false;

[[gnu::constructor(101)]] void set_openmp_spin_count() {
  g_user_chose_wait = user_chose_wait();
  if (g_user_chose_wait) return;
  const int team = thread_count_for(usable_processors());
  std::optional<WaitCosts> costs;
  if (team >= 2) {
    if (auto wake = team_wake_us(team)) costs = WaitCosts{.team_wake_us = *wake, .spin_round_ns = spin_round_ns()};
  }
  const SpinChoice choice = choose_spin_count(team, costs);
  if (choice.count) ::setenv("GOMP_SPINCOUNT", std::to_string(*choice.count).c_str(), 0);
}

}  // namespace

// The web view's processes inherit this environment and can load media libraries built with
// OpenMP (GStreamer's libav plugin links libgomp). Their waits are not the recogniser's: at libgomp's default
// spin their threads kept the page's script thread from running during a take (40 ms in every
// second against 6 with the short spin), so they keep the short spin the program gave them
// before its own count was measured.
void give_child_processes_a_short_spin() {
  if (!g_user_chose_wait) ::setenv("GOMP_SPINCOUNT", std::to_string(FLOOR_SPIN_COUNT).c_str(), 1);
}

}  // namespace engine
