#include "framework/navigation_policy.hpp"

#include "framework/scope.hpp"

namespace framework {

namespace {

// The same document at another fragment: a route of the hash router, a footnote.
bool same_document(std::string_view uri, std::string_view current) {
  const auto hash = uri.find('#');
  return hash != std::string_view::npos && !current.empty() && current.substr(0, current.find('#')) == uri.substr(0, hash);
}

}  // namespace

NavigationVerdict decide_navigation(const Navigation& n, std::string_view own_origin) {
  // The app's own address exactly: no port, no user, no longer host ("localhost.evil").
  const bool own = n.uri.starts_with(own_origin) &&
                   (n.uri.size() == own_origin.size() || std::string_view("/?#").contains(n.uri[own_origin.size()]));
  auto url = parse_url(n.uri);
  const bool web = url && (url->scheme == "http" || url->scheme == "https");
  if (!own && !url) return NavigationVerdict::Refuse;
  switch (n.target) {
    case NavigationTarget::Window:
      // A reload or another page of the app that a script, a link or a drop asks for would throw
      // away what the page holds; only the shell loads a page.
      if (own) return n.by_shell || same_document(n.uri, n.current) ? NavigationVerdict::Allow : NavigationVerdict::Refuse;
      return web ? NavigationVerdict::HandToOpener : NavigationVerdict::Refuse;
    case NavigationTarget::NewWindow:
      // No second view is ever made: the app's own pages have no use for one either.
      return web ? NavigationVerdict::HandToOpener : NavigationVerdict::Refuse;
  }
  return NavigationVerdict::Refuse;
}

}  // namespace framework
