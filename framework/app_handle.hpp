// What a native command can reach of the running application: managed state by type, the
// blocking pool, and the application's folders.
#pragma once

#include "framework/runtime.hpp"

#include <any>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>

namespace framework {

// Managed state: one shared value per type, registered before the event loop starts.
class StateRegistry {
 public:
  template <class T>
  void manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    values_[std::type_index(typeid(T))] = std::move(value);
  }
  template <class T>
  [[nodiscard]] std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

 private:
  mutable std::mutex mutex_;  // guards values_
  std::map<std::type_index, std::any> values_;
};

struct AppHandleParts {
  std::filesystem::path resource_dir;  // empty: cannot be resolved
  std::shared_ptr<StateRegistry> state = std::make_shared<StateRegistry>();
  std::shared_ptr<BlockingPool> pool = std::make_shared<BlockingPool>();
};

// Cheap to copy; every copy refers to the same application.
class AppHandle {
 public:
  explicit AppHandle(AppHandleParts parts = {})
      : parts_(std::make_shared<AppHandleParts>(std::move(parts))) {}

  [[nodiscard]] std::expected<std::filesystem::path, std::string> resource_dir() const {
    if (parts_->resource_dir.empty()) return std::unexpected("the resource folder is unknown");
    return parts_->resource_dir;
  }
  [[nodiscard]] StateRegistry& state() const { return *parts_->state; }
  [[nodiscard]] BlockingPool& pool() const { return *parts_->pool; }

 private:
  std::shared_ptr<AppHandleParts> parts_;
};

}  // namespace framework
