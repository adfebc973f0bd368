// One call of a native command from a page, as the bridge delivers it. Plain C++: the bridge
// (GTK side) builds these, command handlers answer them, tests drive them headless.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace framework {

using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

// Either the raw bytes the page sent or the one JSON value of its argument object.
using RequestBody = std::variant<Bytes, Json>;

// Header names are matched without regard to letter case.
class Headers {
 public:
  Headers() = default;
  Headers(std::initializer_list<std::pair<std::string, std::string>> items);
  void set(std::string_view name, std::string value);
  [[nodiscard]] const std::string* find(std::string_view name) const;
  [[nodiscard]] const std::map<std::string, std::string>& all() const { return items_; }

 private:
  std::map<std::string, std::string> items_;  // lower-cased names
};

using Answer = std::expected<Json, std::string>;

// Answered exactly once; later answers are dropped. Safe to answer from any thread: the sink
// decides on which thread the page hears of it.
class Responder {
 public:
  using Sink = std::function<void(Answer)>;
  explicit Responder(Sink sink) : sink_(std::move(sink)) {}
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  void resolve(Json value) { answer(std::move(value)); }
  void reject(std::string error) { answer(std::unexpected(std::move(error))); }
  [[nodiscard]] bool answered() const { return answered_.load(); }

 private:
  void answer(Answer a) {
    if (answered_.exchange(true)) return;
    if (sink_) sink_(std::move(a));
  }
  Sink sink_;
  std::atomic<bool> answered_{false};
};

struct CommandCall {
  std::string name;
  std::string window_label;
  RequestBody body;
  Headers headers;
  std::shared_ptr<Responder> responder;
};

// Values nested deeper than this are refused where they enter (a command's arguments, a stored
// file): writing or copying one recurses once per level and would overflow the stack.
inline constexpr std::size_t k_max_json_depth = 512;
// Containers count one level each: 5 and {} are 0 and 1 deep. Iterative, for any depth.
[[nodiscard]] bool json_deeper_than(const Json& value, std::size_t limit);

[[nodiscard]] inline std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace framework
