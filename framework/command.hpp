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
#include <span>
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

// The answer of a command whose result is bytes: `length` bytes that `pull` hands over in order
// as the page takes them, so a file goes out as it is read instead of whole from memory. A pull
// fills some of the buffer it gets and answers the count (0 only once all is given) or the
// error text; it runs on one thread at a time, never the UI thread.
struct ByteAnswer {
  using Pull = std::function<std::expected<std::size_t, std::string>(std::span<std::uint8_t>)>;
  std::uint64_t length = 0;
  Pull pull;
  // Bytes already in memory.
  [[nodiscard]] static ByteAnswer of(Bytes bytes);
};

// All of a byte answer, for callers that want it whole (tests, small answers).
[[nodiscard]] std::expected<Bytes, std::string> drain(ByteAnswer& answer);

// Answered exactly once; later answers are dropped. Safe to answer from any thread: the sink
// decides on which thread the page hears of it. A caller that takes byte answers gives a
// second sink for them.
class Responder {
 public:
  using Sink = std::function<void(Answer)>;
  using ByteSink = std::function<void(ByteAnswer)>;
  explicit Responder(Sink sink, ByteSink bytes = {}) : sink_(std::move(sink)), bytes_(std::move(bytes)) {}
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  void resolve(Json value) { answer(std::move(value)); }
  void reject(std::string error) { answer(std::unexpected(std::move(error))); }
  void resolve_bytes(ByteAnswer bytes) {
    if (answered_.exchange(true)) return;
    if (bytes_) bytes_(std::move(bytes));
    else if (sink_) sink_(std::unexpected("this caller takes no byte answer"));
  }
  [[nodiscard]] bool answered() const { return answered_.load(); }

 private:
  void answer(Answer a) {
    if (answered_.exchange(true)) return;
    if (sink_) sink_(std::move(a));
  }
  Sink sink_;
  ByteSink bytes_;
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
