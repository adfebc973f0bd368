#pragma once
// How long the recogniser's OpenMP threads spin at a wait before they sleep, chosen for the
// machine the program runs on (see openmp_wait.cpp for why and how it is measured).
#include <optional>

namespace engine {

// What waiting costs on this machine, measured once at the program's start.
struct WaitCosts {
  double team_wake_us;  // from waking a team of sleeping threads until the last one runs again
  double spin_round_ns;  // one round of a spinning wait (a pause instruction and a load)
};

enum class SpinReason {
  not_measured,  // no cost could be read: libgomp's own default, as whisper.cpp's CLI has it
  lone_thread,  // a run of one thread never waits for another one: libgomp's own default
  dear_wake_up,  // a sleeping team wakes too slowly for any shorter spin to pay: libgomp's default
  measured,  // spin through a few wake-ups, then sleep
  at_floor,  // waking is so cheap that the shortest spin serves
  at_cap,  // a few wake-ups outlast libgomp's default spin: that default, no longer
};

struct SpinChoice {
  std::optional<unsigned long long> count;  // none: leave libgomp's default in force
  SpinReason reason;
};

// libgomp's default spin count, the one whisper.cpp's own CLI runs with.
inline constexpr unsigned long long LIBGOMP_DEFAULT_SPIN_COUNT = 300'000;

// The spin count for a run of `team` threads on a machine whose waits cost `costs`.
[[nodiscard]] SpinChoice choose_spin_count(int team, std::optional<WaitCosts> costs);

// From main on (libgomp has read its settings by then): the processes this one starts (the web
// view's) get the shortest spin, unless the user chose a wait policy or a spin count.
void give_child_processes_a_short_spin();

}  // namespace engine
