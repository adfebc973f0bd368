#include "framework/navigation_policy.hpp"

#include "framework/scope.hpp"

namespace framework {

NavigationVerdict decide_navigation(std::string_view uri, NavigationTarget target, std::string_view own_origin) {
  // The app's own address exactly: no port, no user, no longer host ("localhost.evil").
  const bool own = uri.starts_with(own_origin) &&
                   (uri.size() == own_origin.size() || std::string_view("/?#").contains(uri[own_origin.size()]));
  auto url = parse_url(uri);
  const bool web = url && (url->scheme == "http" || url->scheme == "https");
  if (!own && !url) return NavigationVerdict::Refuse;
  switch (target) {
    case NavigationTarget::Window:
      return own ? NavigationVerdict::Allow : web ? NavigationVerdict::HandToOpener : NavigationVerdict::Refuse;
    case NavigationTarget::NewWindow:
      // No second view is ever made: the app's own pages have no use for one either.
      return web ? NavigationVerdict::HandToOpener : NavigationVerdict::Refuse;
  }
  return NavigationVerdict::Refuse;
}

}  // namespace framework
