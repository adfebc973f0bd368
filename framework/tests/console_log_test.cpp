#include "framework/console_log.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ConsoleLog, RedactsWhatCarriesASecret) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"GET /api/users failed; Authorization: Bearer abc.DEF-123", "GET /api/users failed; Authorization: [redacted] [redacted]"},
      {R"({"headers":{"Authorization":"Bearer s3cr3t"},"status":401})", R"({"headers":{"Authorization":"[redacted] [redacted]"},"status":401})"},
      {"opening https://site.test/login?token=tok_1234&next=/home", "opening https://site.test/login?token=[redacted]&next=/home"},
      {R"({"token":"zv_sess_abcdef","user":{"id":7}})", R"({"token":"[redacted]","user":{"id":7}})"},
      {"access_token=aa refresh_token: bb x-api-key=cc", "access_token=[redacted] refresh_token: [redacted] x-api-key=[redacted]"},
      {"sealed value 'password': hunter2", "sealed value 'password': [redacted]"},
      {"jwt eyJhbGciOiJI.eyJzdWIiOiIx.sig-part here", "jwt [redacted] here"},
      {"[shareLink] open zorpavello://share/AbC%20d?x=1", "[shareLink] open zorpavello://share/[redacted]?x=1"},
      {"GET /api/sharing/view/tok-9 404 and #/shared/tok-9", "GET /api/sharing/view/[redacted] 404 and #/shared/[redacted]"},
      // Nothing secret: left as it is.
      {"[recording] 3 tokens decoded, monkey=1, keyboard: ok", "[recording] 3 tokens decoded, monkey=1, keyboard: ok"},
      {"Error: Request failed with status code 500", "Error: Request failed with status code 500"},
  };
  for (const auto& c : cases) EXPECT_EQ(framework::redact_secrets(c.in), c.out) << c.in;
}

TEST(ConsoleLog, NamesTheWindowAndLevelAndIndentsFollowingLines) {
  EXPECT_EQ(framework::console_log_line("main", "error", "[home] failed:\nat token=abc"),
            "[page:main] error: [home] failed:\n    at token=[redacted]");
  EXPECT_EQ(framework::console_log_line("floater", "log", ""), "[page:floater] log: ");
}

}  // namespace
