#include "framework/console_log.hpp"

#include "framework/secret_shapes.hpp"

#include <nlohmann/json.hpp>

#include <regex>
#include <vector>

namespace framework {

namespace {

struct Rule {
  std::regex pattern;
  std::string replacement;
};

std::regex compile(const std::string& pattern, const std::string& flags) {
  auto options = std::regex_constants::ECMAScript;
  if (flags.find('i') != std::string::npos) options |= std::regex_constants::icase;
  return std::regex(pattern, options);
}

// The table is part of the build: a pattern that does not compile is a fault of the build, so it
// ends the program at the first log line rather than letting secrets through unredacted.
const std::vector<Rule>& rules() {
  static const std::vector<Rule> table = [] {
    const auto shapes = nlohmann::json::parse(generated::secret_shapes_json);
    const std::string before = shapes.at("fieldBefore");
    const std::string after = shapes.at("fieldAfter");
    const std::string value = shapes.at("fieldValue");
    std::vector<Rule> out;
    for (const auto& name : shapes.at("fieldNames"))
      out.push_back({compile("(" + before + name.at("pattern").get<std::string>() + after + ")" + value, name.at("flags")),
                     "$1[redacted]"});
    for (const auto& shape : shapes.at("shapes"))
      out.push_back({compile(shape.at("pattern"), shape.at("flags")), shape.at("replacement")});
    return out;
  }();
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
