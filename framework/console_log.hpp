// What the pages write to their console, as lines of the program's log (standard error).
#pragma once

#include <string>
#include <string_view>

namespace framework {

// The text with every secret it carries replaced by "[redacted]", by the shapes of
// secret_shapes.json (the page redacts by the same table): Bearer and Basic credentials, the
// values of fields named for a secret (query strings, JSON, JSON inside JSON, URL-encoded), JSON
// web tokens, credentials in an address, and the token of a share link or shared-recording route.
[[nodiscard]] std::string redact_secrets(std::string_view text);

// One log entry: "[page:<label>] <level>: <text>", redacted, continuation lines indented.
[[nodiscard]] std::string console_log_line(std::string_view label, std::string_view level, std::string_view text);

}  // namespace framework
