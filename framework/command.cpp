#include "framework/command.hpp"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

namespace framework {

namespace {
std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}
}  // namespace

Headers::Headers(std::initializer_list<std::pair<std::string, std::string>> items) {
  for (const auto& [k, v] : items) set(k, v);
}

void Headers::set(std::string_view name, std::string value) { items_[lower(name)] = std::move(value); }

const std::string* Headers::find(std::string_view name) const {
  auto it = items_.find(lower(name));
  return it == items_.end() ? nullptr : &it->second;
}

bool json_deeper_than(const Json& value, std::size_t limit) {
  std::vector<std::pair<const Json*, std::size_t>> todo{{&value, 0}};
  while (!todo.empty()) {
    auto [v, depth] = todo.back();
    todo.pop_back();
    if (!v->is_structured()) continue;
    if (depth + 1 > limit) return true;
    for (const auto& child : *v) todo.emplace_back(&child, depth + 1);
  }
  return false;
}

}  // namespace framework
