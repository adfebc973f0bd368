// What the pages write to their console, as lines of the program's log (standard error).
#pragma once

#include <string>
#include <string_view>

namespace framework {

// The text with every secret it carries replaced by "[redacted]": Bearer credentials, the values
// of token, key, secret, password and authorization fields (query strings and JSON alike), JSON
// web tokens, and the token of a share link or a shared-recording address.
[[nodiscard]] std::string redact_secrets(std::string_view text);

// One log entry: "[page:<label>] <level>: <text>", redacted, continuation lines indented.
[[nodiscard]] std::string console_log_line(std::string_view label, std::string_view level, std::string_view text);

}  // namespace framework
