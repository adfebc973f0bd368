#include "framework/runtime.hpp"

#include <exception>

namespace framework {

BlockingPool::BlockingPool(std::size_t max_threads) : max_threads_(max_threads ? max_threads : 1) {}

BlockingPool::~BlockingPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void BlockingPool::spawn(std::function<void()> job, std::function<void(std::string)> on_failure) {
  std::lock_guard lock(mutex_);
  queue_.push_back({std::move(job), std::move(on_failure)});
  // Blocking jobs may wait on each other (one recogniser run at a time), so a job never waits
  // for a thread while the pool can still grow.
  if (queue_.size() > idle_ && threads_.size() < max_threads_) {
    threads_.emplace_back([this] { worker(); });
  } else {
    wake_.notify_one();
  }
}

void BlockingPool::worker() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping and drained
    Task task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      task.job();
    } catch (const std::exception& e) {
      if (task.on_failure) task.on_failure(std::string("task panicked: ") + e.what());
    } catch (...) {
      if (task.on_failure) task.on_failure("task panicked");
    }
    lock.lock();
  }
}

}  // namespace framework
