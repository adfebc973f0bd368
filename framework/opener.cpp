/*
 * Checks an address or path against its scope, hands the resolved form to a callback, and replaces
 * that form and the caller's own spelling in the callback's error text.
 */
#include "framework/opener.hpp"

#include "framework/scope.hpp"

namespace framework {
namespace {

// The search resumes after the inserted name, so a secret that occurs within the name cannot match
// forever. An empty secret would match at every position without end.
void blank_out(std::string& text, std::string_view secret, std::string_view name = "the address") {
  if (secret.empty()) return;
  for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + name.size()))
    text.replace(at, secret.size(), name);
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
  // The longer normalized form goes first: if the given text is only its beginning, replacing that
  // first would leave the tail behind.
  blank_out(*failed, url);
  return std::unexpected("failed to open the address: " + *failed);
}

std::expected<void, std::string> reveal_item_in_scope(std::string_view path, const PathScope& scope,
                                                      const std::set<std::filesystem::path>& picked,
                                                      const ItemRevealer& reveal) {
  std::error_code ec;
  auto resolved = resolve_path(path, std::filesystem::current_path(ec));
  if (!resolved || !scope.contains(*resolved, picked)) return std::unexpected(std::string("Not allowed to reveal this item"));
  // Tested only after the scope check, so a path outside the scope gets the same refusal whether
  // or not it exists.
  if (!std::filesystem::exists(*resolved, ec)) return std::unexpected(std::string("no such file"));
  auto failed = reveal(*resolved);
  if (!failed) return {};
  blank_out(*failed, resolved->string(), "the item");
  blank_out(*failed, path, "the item");
  return std::unexpected("failed to reveal the item: " + *failed);
}

}  // namespace framework
