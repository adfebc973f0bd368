#include "framework/opener.hpp"

#include "framework/scope.hpp"

namespace framework {
namespace {

void blank_out(std::string& text, std::string_view address) {
  if (address.empty()) return;
  for (auto at = text.find(address); at != std::string::npos; at = text.find(address, at))
    text.replace(at, address.size(), "the address");
}

}  // namespace

std::expected<void, std::string> open_url_in_scope(std::string_view url, const Scope& scope, const UrlLauncher& launch) {
  auto parsed = parse_url(url);
  if (!parsed || !url_in_scope(*parsed, scope.allow, scope.deny)) return std::unexpected(std::string("Not allowed to open this address"));
  const std::string normalized = parsed->normalized();
  auto failed = launch(normalized);
  if (!failed) return {};
  // The handler's own text may quote what it was given.
  blank_out(*failed, normalized);
  blank_out(*failed, url);
  return std::unexpected("failed to open the address: " + *failed);
}

}  // namespace framework
