// bench_busy THREADS BUSY_MS IDLE_MS
// A competing load like a busy web page: THREADS threads, each computing for BUSY_MS and then
// sleeping for IDLE_MS, over and over, until the process is killed. The threads start out of step
// so that the bursts do not all fall together.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

volatile double g_sink;

void burst_loop(std::chrono::microseconds busy, std::chrono::microseconds idle, std::chrono::microseconds offset) {
  std::this_thread::sleep_for(offset);
  double x = 1.0;
  for (;;) {
    const auto until = std::chrono::steady_clock::now() + busy;
    while (std::chrono::steady_clock::now() < until) {
      for (int i = 0; i < 1000; ++i) x = x * 1.0000001 + 1e-9;
    }
    g_sink = x;
    if (idle.count() > 0) std::this_thread::sleep_for(idle);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s THREADS BUSY_MS IDLE_MS\n", argv[0]);
    return 2;
  }
  const int threads = std::atoi(argv[1]);
  const auto busy = std::chrono::microseconds(static_cast<long>(std::atof(argv[2]) * 1000));
  const auto idle = std::chrono::microseconds(static_cast<long>(std::atof(argv[3]) * 1000));
  if (threads < 1 || busy.count() <= 0 || idle.count() < 0) {
    std::fprintf(stderr, "bench_busy: need at least one thread and a burst longer than 0 ms\n");
    return 2;
  }
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(burst_loop, busy, idle, (busy + idle) * t / threads);
  for (auto& t : pool) t.join();
}
