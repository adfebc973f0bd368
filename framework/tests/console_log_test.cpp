/*
 * Checks how secrets are blanked and how a page's console line is laid out: one test runs over
 * pairs of input and expected text from a JSON file that the build names, the other over literal
 * lines.
 */
#include "framework/console_log.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace {

// The page runs the same cases through its own reader of the table.
TEST(ConsoleLog, RedactsWhatCarriesASecret) {
  std::ifstream in(REDACTION_CASES);
  const auto cases = nlohmann::json::parse(in);
  // An empty list would let the loop pass without checking anything.
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) EXPECT_EQ(framework::redact_secrets(c.at(0).get<std::string>()), c.at(1).get<std::string>()) << c.at(0);
}

TEST(ConsoleLog, NamesTheWindowAndLevelAndIndentsFollowingLines) {
  // The secret sits on the second line, so this also shows that redaction reaches past the first
  // line end.
  EXPECT_EQ(framework::console_log_line("main", "error", "[home] failed:\nat token=abc"),
            "[page:main] error: [home] failed:\n    at token=[redacted]");
  EXPECT_EQ(framework::console_log_line("floater", "log", ""), "[page:floater] log: ");
}

}  // namespace
