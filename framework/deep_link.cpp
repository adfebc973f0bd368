#include "framework/deep_link.hpp"

#include "framework/scope.hpp"
#include "framework/text.hpp"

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
    if (lower(s) == url->scheme) return arg;
  }
  return std::nullopt;
}

}  // namespace framework
