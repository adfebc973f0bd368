#include "framework/navigation_policy.hpp"

#include <gtest/gtest.h>

namespace {

using framework::NavigationTarget;
using framework::NavigationVerdict;

TEST(NavigationPolicy, KeepsTheViewOnTheAppsOwnPages) {
  constexpr auto Main = NavigationTarget::Window;
  constexpr auto NewWindow = NavigationTarget::NewWindow;
  constexpr auto Allow = NavigationVerdict::Allow;
  constexpr auto Opener = NavigationVerdict::HandToOpener;
  constexpr auto Refuse = NavigationVerdict::Refuse;
  struct Case {
    const char* uri;
    NavigationVerdict window, new_window;
  };
  const Case cases[] = {
      {"app://localhost/index.html#/recordings/7", Allow, Refuse},
      {"app://localhost/", Allow, Refuse},
      {"app://localhost.evil/index.html", Refuse, Refuse},
      {"http://127.0.0.1:8787/site/terms", Opener, Opener},
      {"https://collector.example/?d=We%20ship%20Friday", Opener, Opener},
      {"file:///home/user/.ssh/id_rsa", Refuse, Refuse},
      {"data:text/html,<b>sign in</b>", Refuse, Refuse},
      {"javascript:alert(1)", Refuse, Refuse},
      {"about:blank", Refuse, Refuse},
      {"app://evil/index.html", Refuse, Refuse},
      {"app://localhost:8080/index.html", Refuse, Refuse},
      {"app://user@localhost/index.html", Refuse, Refuse},
      {"mailto:ann@example.test", Refuse, Refuse},
      {"not a url", Refuse, Refuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(framework::decide_navigation(c.uri, Main, "app://localhost"), c.window) << c.uri;
    EXPECT_EQ(framework::decide_navigation(c.uri, NewWindow, "app://localhost"), c.new_window) << c.uri;
  }
}

}  // namespace
