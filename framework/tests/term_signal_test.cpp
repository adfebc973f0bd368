// The first SIGTERM asks to quit through the main loop; the second has the default action, which
// ends the process at once. Checked on the disposition rather than by a second signal, which
// would end the test itself.
#include "framework/term_signal.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <csignal>

namespace {

bool default_action() {
  struct sigaction now {};
  sigaction(SIGTERM, nullptr, &now);
  return now.sa_handler == SIG_DFL;
}

TEST(QuitOnFirstTerm, FirstSigtermQuitsThroughTheLoopAndASecondEndsAtOnce) {
  int quits = 0;
  {
    framework::QuitOnFirstTerm term([&] { ++quits; });
    ASSERT_FALSE(default_action());
    ASSERT_EQ(raise(SIGTERM), 0);
    // The signal reaches `quit` on the loop, not in the handler.
    EXPECT_EQ(quits, 0);
    while (!term.fired()) g_main_context_iteration(nullptr, TRUE);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(default_action());
  }
  EXPECT_EQ(quits, 1);
}

TEST(QuitOnFirstTerm, GoneBeforeAnySignalLeavesTheDefaultAction) {
  { framework::QuitOnFirstTerm term([] {}); }
  EXPECT_TRUE(default_action());
}

}  // namespace
