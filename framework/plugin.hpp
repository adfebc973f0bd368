// What a core module or plugin gets to serve an admitted call. Plain C++.
#pragma once

#include "framework/app_handle.hpp"
#include "framework/authority.hpp"
#include "framework/command.hpp"
#include "framework/confined_fs.hpp"
#include "framework/safe_storage.hpp"
#include "framework/scope.hpp"

#include <any>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace framework {

// Native objects held for pages, by number. An object belongs to the window that made it.
class ResourceTable {
 public:
  template <class T>
  int add(const std::string& window, std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    const int rid = next_++;
    items_[rid] = Item{window, std::move(value)};
    return rid;
  }
  template <class T>
  [[nodiscard]] std::shared_ptr<T> get(int rid, const std::string& window) const {
    std::lock_guard lock(mutex_);
    auto it = items_.find(rid);
    if (it == items_.end() || it->second.window != window) return nullptr;
    auto* p = std::any_cast<std::shared_ptr<T>>(&it->second.value);
    return p ? *p : nullptr;
  }
  bool remove(int rid, const std::string& window) {
    std::lock_guard lock(mutex_);
    auto it = items_.find(rid);
    if (it == items_.end() || it->second.window != window) return false;
    items_.erase(it);
    return true;
  }
  // A page that reloads or a window that goes releases what it held.
  void remove_window(const std::string& window) {
    std::lock_guard lock(mutex_);
    std::erase_if(items_, [&](const auto& kv) { return kv.second.window == window; });
  }

 private:
  struct Item {
    std::string window;
    std::any value;
  };
  mutable std::mutex mutex_;  // guards items_ and next_
  std::map<int, Item> items_;
  int next_ = 1;
};

// The running application as plugins see it. Safe to use from any thread.
class PluginHost {
 public:
  virtual ~PluginHost() = default;
  [[nodiscard]] virtual const AppHandle& app() const = 0;
  [[nodiscard]] virtual ResourceTable& resources() = 0;
  // A base folder ("home", "download", "appData", ...) or empty when unknown.
  [[nodiscard]] virtual std::filesystem::path folder(std::string_view name) const = 0;
  // Files the user picked in an open dialog of that window, and save-dialog answers with their
  // temporary siblings.
  [[nodiscard]] virtual std::set<std::filesystem::path> picked_files(const std::string& window) const = 0;
  // To every listening window, or to `target` only.
  virtual void emit(const std::string& event, const Json& payload,
                    const std::optional<std::string>& target = std::nullopt) = 0;
  // The file-system scope of the window's file reads: what a request of that window may send
  // from disk. None unless the host grants reads.
  [[nodiscard]] virtual Scope read_scope(const std::string& window) const {
    (void)window;
    return {};
  }
};

// The argument object of a call: its JSON body, or for a raw body the "zv-args" header.
[[nodiscard]] std::expected<Json, std::string> call_args(const CommandCall& call);

// The folder variable of a file-system scope entry ("$DOWNLOAD") to its base-folder name.
[[nodiscard]] std::filesystem::path scope_folder(const PluginHost& host, std::string_view variable);

// A regular file that `scope` (or the window's picked files) lets the window read, opened beneath
// its allowed folder and never again by name: the check holds at the moment of use.
[[nodiscard]] std::expected<UniqueFd, std::string> open_for_reading(const PluginHost& host, const Scope& scope,
                                                                  const std::string& window, const std::string& path);

// All of an open file as a byte answer, read as the page takes it; `shown` names it in errors.
[[nodiscard]] std::expected<ByteAnswer, std::string> file_answer(UniqueFd fd, const std::string& shown);

// Each returns false when the operation is not one it serves.
bool handle_fs(CommandCall& call, const Admission& admission, PluginHost& host);
bool handle_store(CommandCall& call, const Admission& admission, PluginHost& host,
                  const std::filesystem::path& data_dir);
bool handle_http(CommandCall& call, const Admission& admission, PluginHost& host);

// A web request fails when it cannot connect within `connect`, or when nothing goes either way
// for `stalled` (an upload or download that still moves is never cut off).
struct HttpLimits {
  std::chrono::seconds connect{30};
  std::chrono::seconds stalled{60};
};
// For requests started afterwards; tests shorten them.
void set_http_limits(HttpLimits limits);
bool handle_path(CommandCall& call, const Admission& admission, PluginHost& host);

// Images live in the resource table as framework::Image; `fs_scope` bounds image.from_path.
bool handle_image(CommandCall& call, const Admission& admission, PluginHost& host, const Scope& fs_scope);

// Sends go to the session bus from the pool; the caller is answered at once.
bool handle_notification(CommandCall& call, const Admission& admission, PluginHost& host,
                         const std::string& app_name);

struct UpdaterSettings {
  std::string endpoint;  // template with {{target}}, {{arch}}, {{current_version}}
  std::string public_key;  // empty: nothing can be verified, so nothing is installed
  std::string current_version;
  std::string target = "linux";
  std::string arch;
  std::filesystem::path executable;  // what an install replaces
};
// Progress of a download goes to the calling window as k_update_progress_event.
inline constexpr const char* k_update_progress_event = "updater://download-progress";
bool handle_updater(CommandCall& call, const Admission& admission, PluginHost& host, const UpdaterSettings& settings);

struct AutostartSettings {
  std::filesystem::path entry;
  std::string product_name;
  std::filesystem::path program;
};
bool handle_autostart(CommandCall& call, const Admission& admission, PluginHost& host,
                      const AutostartSettings& settings);

bool handle_secure_storage(CommandCall& call, const Admission& admission, PluginHost& host, SealKeySource key);

[[nodiscard]] inline std::string not_available_yet(std::string_view command) {
  return std::string(command) + " is not available yet";
}

}  // namespace framework
