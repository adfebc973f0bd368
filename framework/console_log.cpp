#include "framework/console_log.hpp"

#include <regex>

namespace framework {

namespace {

constexpr const char* k_redacted = "[redacted]";

struct Rule {
  std::regex pattern;
  std::string replacement;
};

const std::vector<Rule>& rules() {
  using std::regex_constants::ECMAScript;
  using std::regex_constants::icase;
  static const std::vector<Rule> table = {
      {std::regex(R"((\bbearer\s+)[^\s"',;}]+)", ECMAScript | icase), "$1[redacted]"},
      {std::regex(R"(\beyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*)", ECMAScript), k_redacted},
      // A field named for a secret, as name=value, name: value or "name":"value". The name may
      // carry a prefix (access_token, x-api-key) but must end the word: no match in "tokens".
      {std::regex(R"(((?:^|[^A-Za-z0-9])(?:[A-Za-z0-9]+[_-])*(?:token|key|apikey|secret|password|authorization|sealed)["']?\s*[:=]\s*["']?)(?!\[redacted\])[^"'&\s,;}\]]+)",
                  ECMAScript | icase),
       "$1[redacted]"},
      // Share links and the addresses that carry their token as a path segment.
      {std::regex(R"(((?:://|/)share/|/shared/|/sharing/view/)[^/?#\s"']+)", ECMAScript | icase), "$1[redacted]"},
  };
  return table;
}

}  // namespace

std::string redact_secrets(std::string_view text) {
  std::string out(text);
  for (const auto& rule : rules()) out = std::regex_replace(out, rule.pattern, rule.replacement);
  return out;
}

std::string console_log_line(std::string_view label, std::string_view level, std::string_view text) {
  std::string line = "[page:";
  line.append(label).append("] ").append(level).append(": ");
  for (char c : redact_secrets(text)) {
    line.push_back(c);
    if (c == '\n') line.append("    ");
  }
  return line;
}

}  // namespace framework
