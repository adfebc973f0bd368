// How long the recogniser's OpenMP threads spin before they sleep while they wait.
//
// ggml runs every graph on an OpenMP team that meets at a barrier after each node. libgomp's
// default lets a waiting thread spin for 300,000 rounds (several milliseconds) before it sleeps:
// on an idle machine that is fast, but as soon as anything else wants the processors (the web
// view rendering, another program) the spinning threads crowd out the one thread the others wait
// for, and a run takes many times as long. Sleeping at once (the passive policy) costs a wake-up
// at every barrier and doubles a run's time. A short spin keeps the barrier waits of a run cheap
// and gives the processors back as soon as a wait gets long. Counts in between (10,000 to
// 100,000) save sleeps on an idle machine, where a run gains little from it, and already make a
// run two to six times slower once other work holds some of the processors: with a thread for
// every processor but one, some thread is nearly always waiting for a processor then.
//
// libgomp reads its settings once, in its constructor. It is linked statically (see the top-level
// CMakeLists.txt), so that constructor runs among the program's own, after the C library has set
// up the environment and after this one, which has a higher priority. A wait policy or spin count
// the user set stands. The variable stays in the environment; only OpenMP programs read it.
//
// Linked as an object into every program that runs the recogniser: nothing refers to it, so in
// a static library it would be dropped.
#include <cstdlib>

namespace {

[[gnu::constructor(101)]] void set_openmp_spin_count() {
  if (std::getenv("OMP_WAIT_POLICY") || std::getenv("GOMP_SPINCOUNT")) return;
  ::setenv("GOMP_SPINCOUNT", "1000", 0);
}

}  // namespace
