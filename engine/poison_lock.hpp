// A mutex that remembers a failed holder: when an exception passes out of the scope
// that holds the lock, the lock is released and marked failed for good, and every later
// acquisition reports the mark instead of proceeding. A plain std::mutex does not do this.
#pragma once

#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <string>
#include <utility>
#include <variant>

namespace engine {

inline constexpr const char* POISONED_LOCK_TEXT = "poisoned lock: another task failed inside";

template <class T = std::monostate>
class PoisonLock {
 public:
  // Holds the lock; releasing it during stack unwinding (an exception leaving the holder) marks
  // the lock failed.
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : lock_(std::exchange(other.lock_, nullptr)), exceptions_at_entry_(other.exceptions_at_entry_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (!lock_) return;
      if (std::uncaught_exceptions() > exceptions_at_entry_) lock_->poisoned_.store(true);
      lock_->mutex_.unlock();
    }
    T& operator*() const { return lock_->value_; }
    T* operator->() const { return &lock_->value_; }

   private:
    friend class PoisonLock;
    explicit Guard(PoisonLock* lock) : lock_(lock), exceptions_at_entry_(std::uncaught_exceptions()) {}
    PoisonLock* lock_;
    int exceptions_at_entry_;
  };

  PoisonLock() = default;
  PoisonLock(const PoisonLock&) = delete;
  PoisonLock& operator=(const PoisonLock&) = delete;

  // Waits for the lock. A lock marked failed is released again at once and answers
  // POISONED_LOCK_TEXT.
  [[nodiscard]] std::expected<Guard, std::string> lock() {
    mutex_.lock();
    if (poisoned_.load()) {
      mutex_.unlock();
      return std::unexpected(std::string(POISONED_LOCK_TEXT));
    }
    return Guard(this);
  }

  [[nodiscard]] bool poisoned() const { return poisoned_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace engine
