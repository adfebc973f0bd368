// The pool for blocking work (decoding, model loading, inference). Never the UI thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace framework {

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads = 64);
  ~BlockingPool();  // finishes queued jobs, then joins
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs `job` on a pool thread. If it throws, `on_failure` is called (on that thread) with a
  // description of what went wrong instead of letting the exception escape.
  void spawn(std::function<void()> job, std::function<void(std::string)> on_failure = {});

 private:
  struct Task {
    std::function<void()> job;
    std::function<void(std::string)> on_failure;
  };
  void worker();

  const std::size_t max_threads_;
  std::mutex mutex_;  // guards everything below
  std::condition_variable wake_;
  std::deque<Task> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace framework
