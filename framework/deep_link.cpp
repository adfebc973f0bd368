#include "framework/deep_link.hpp"

#include "framework/scope.hpp"

#include <algorithm>
#include <cctype>

namespace framework {

std::optional<std::string> deep_link_from_args(const std::vector<std::string>& args,
                                               const std::vector<std::string>& schemes) {
  if (args.size() != 2) return std::nullopt;
  const auto& arg = args[1];
  auto url = parse_url(arg);
  if (!url) return std::nullopt;
  // A URL needs something after the scheme; "zorpavello:" alone is not a link.
  if (url->rest.empty()) return std::nullopt;
  for (const auto& s : schemes) {
    std::string lower(s);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == url->scheme) return arg;
  }
  return std::nullopt;
}

}  // namespace framework
