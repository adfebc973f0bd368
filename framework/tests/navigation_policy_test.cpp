#include "framework/navigation_policy.hpp"

#include <gtest/gtest.h>

namespace {

using framework::NavigationTarget;
using framework::NavigationVerdict;

TEST(NavigationPolicy, KeepsTheViewOnThePageTheShellLoaded) {
  constexpr auto Allow = NavigationVerdict::Allow;
  constexpr auto Opener = NavigationVerdict::HandToOpener;
  constexpr auto Refuse = NavigationVerdict::Refuse;
  // Rows are judged against this address. The page may only go to an app address that differs from
  // it after the '#': index.html#/recordings/8 passes, while index.html?x=1#/recordings/7 changes
  // the document and is left to the shell.
  constexpr const char* shown = "app://localhost/index.html#/recordings/7";
  struct Case {
    const char* uri;
    // Expected verdicts, in the order the table lists them; by_page and by_shell both concern the
    // existing view.
    NavigationVerdict by_page, by_shell, new_window;
  };
  const Case cases[] = {
      // Within the page's own document: a route, a footnote, the same address again.
      {"app://localhost/index.html#/recordings/8", Allow, Allow, Refuse},
      {"app://localhost/index.html#fn-1", Allow, Allow, Refuse},
      {shown, Allow, Allow, Refuse},
      // A new document of the app's own: a reload, a dropped or scripted link to the app.
      {"app://localhost/index.html", Refuse, Allow, Refuse},
      {"app://localhost/", Refuse, Allow, Refuse},
      {"app://localhost/other.html#/recordings/7", Refuse, Allow, Refuse},
      {"app://localhost/index.html?x=1#/recordings/7", Refuse, Allow, Refuse},
      {"app://localhost.evil/index.html", Refuse, Refuse, Refuse},
      {"app://localhost.evil/index.html#/recordings/7", Refuse, Refuse, Refuse},
      {"http://127.0.0.1:8787/site/terms", Opener, Opener, Opener},
      {"https://collector.example/?d=We%20ship%20Friday", Opener, Opener, Opener},
      {"file:///home/user/.ssh/id_rsa", Refuse, Refuse, Refuse},
      {"data:text/html,<b>sign in</b>", Refuse, Refuse, Refuse},
      {"javascript:alert(1)", Refuse, Refuse, Refuse},
      {"about:blank", Refuse, Refuse, Refuse},
      {"app://evil/index.html", Refuse, Refuse, Refuse},
      {"app://localhost:8080/index.html", Refuse, Refuse, Refuse},
      {"app://user@localhost/index.html", Refuse, Refuse, Refuse},
      {"mailto:ann@example.test", Refuse, Refuse, Refuse},
      {"not a url", Refuse, Refuse, Refuse},
  };
  for (const auto& c : cases) {
    const auto decide = [&](NavigationTarget target, bool by_shell) {
      return framework::decide_navigation({.uri = c.uri, .target = target, .by_shell = by_shell, .current = shown}, "app://localhost");
    };
    EXPECT_EQ(decide(NavigationTarget::Window, false), c.by_page) << c.uri;
    EXPECT_EQ(decide(NavigationTarget::Window, true), c.by_shell) << c.uri;
    // A new window is refused even for the app's own addresses; web links go to the opener whoever
    // asks.
    EXPECT_EQ(decide(NavigationTarget::NewWindow, false), c.new_window) << c.uri;
  }
  // Before its first page the view shows nothing, so nothing is within its document.
  EXPECT_EQ(framework::decide_navigation({.uri = "app://localhost/index.html#/", .current = ""}, "app://localhost"), Refuse);
}

}  // namespace
