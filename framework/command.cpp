/*
 * Implements case-insensitive headers, in-memory byte answers and their draining, and the nesting
 * check for JSON. ByteAnswer::of and drain are two ends of one protocol: the first hands out bytes
 * piece by piece, the second pulls until the declared length is reached.
 */
#include "framework/command.hpp"

#include "framework/text.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace framework {

Headers::Headers(std::initializer_list<std::pair<std::string, std::string>> items) {
  for (const auto& [k, v] : items) set(k, v);
}

// Names differing only in case share one entry, and the last value set wins.
void Headers::set(std::string_view name, std::string value) { items_[lower(name)] = std::move(value); }

const std::string* Headers::find(std::string_view name) const {
  auto it = items_.find(lower(name));
  return it == items_.end() ? nullptr : &it->second;
}

ByteAnswer ByteAnswer::of(Bytes bytes) {
  auto held = std::make_shared<Bytes>(std::move(bytes));
  // The position is shared, so copies of the pull function continue one sequence instead of each
  // starting over.
  auto at = std::make_shared<std::size_t>(0);
  return {.length = held->size(), .pull = [held, at](std::span<std::uint8_t> dest) -> std::expected<std::size_t, std::string> {
            const std::size_t count = std::min(dest.size(), held->size() - *at);
            std::copy_n(held->begin() + static_cast<std::ptrdiff_t>(*at), count, dest.begin());
            *at += count;
            return count;
          }};
}

std::expected<Bytes, std::string> drain(ByteAnswer& answer) {
  Bytes out(answer.length);
  for (std::size_t at = 0; at < out.size();) {
    auto n = answer.pull({out.data() + at, out.size() - at});
    if (!n) return std::unexpected(n.error());
    // Without this check a pull that keeps giving 0 bytes would loop forever.
    if (*n == 0) return std::unexpected("the answer ended sooner than its length");
    at += *n;
  }
  return out;
}

bool json_deeper_than(const Json& value, std::size_t limit) {
  std::vector<std::pair<const Json*, std::size_t>> todo{{&value, 0}};
  while (!todo.empty()) {
    auto [v, depth] = todo.back();
    todo.pop_back();
    if (!v->is_structured()) continue;
    // With limit 1, [[1]] is too deep: the outer array makes 1, the inner one 2.
    if (depth + 1 > limit) return true;
    for (const auto& child : *v) todo.emplace_back(&child, depth + 1);
  }
  return false;
}

}  // namespace framework
