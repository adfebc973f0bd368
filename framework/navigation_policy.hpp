// Which navigations a web view of the app may make. The app's pages never leave the app: a web
// address goes to the system browser instead, anything else is refused. A new document of the
// app's own comes only from the shell; a page moves within its own document only. Plain C++.
#pragma once

#include <string_view>

namespace framework {

// WebKitGTK tells the shell nothing of which frame navigates: every navigation is judged as the
// window's own, and frames are refused by the pages' content security policy instead.
enum class NavigationTarget { Window, NewWindow };

enum class NavigationVerdict {
  Allow,          // load it in the view
  HandToOpener,   // refuse it, and open the address in the system browser (under the opener's scope)
  Refuse,         // refuse it
};

struct Navigation {
  std::string_view uri;      // as the view was asked to load it
  NavigationTarget target = NavigationTarget::Window;
  bool by_shell = false;     // the shell's own load of the window's page
  std::string_view current;  // the address the view shows now
};

// `own_origin` is the app's "scheme://host".
[[nodiscard]] NavigationVerdict decide_navigation(const Navigation& navigation, std::string_view own_origin);

}  // namespace framework
