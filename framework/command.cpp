#include "framework/command.hpp"

#include <algorithm>
#include <cctype>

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

}  // namespace framework
