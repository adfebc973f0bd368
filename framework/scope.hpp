// Scope matching for admitted calls: URLs are parsed before they are matched, paths are resolved
// (made absolute, "." and ".." applied, symbolic links followed) before the folder check, and the
// resolved form is what the operation then uses. Plain C++.
#pragma once

#include "framework/confined_fs.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

struct ParsedUrl {
  std::string scheme;    // lower case
  bool hierarchical = false;
  std::string userinfo;  // hierarchical only
  std::string host;      // lower case, percent-decoded
  std::optional<int> port;  // absent: the scheme's default
  std::string rest;      // path, query and fragment as given (hierarchical); the whole rest otherwise

  // The form the operation uses, rebuilt from the parts that were matched.
  [[nodiscard]] std::string normalized() const;
};

// Strict: refuses control characters, spaces, backslashes and non-ASCII text, bad ports and empty
// hosts instead of guessing what a lenient parser elsewhere would make of them.
[[nodiscard]] std::expected<ParsedUrl, std::string> parse_url(std::string_view url);

// Patterns: "<scheme>:*" (any URL of the scheme), or "<scheme>://<host>[:<port>]<path>" where host
// is a name, "*" or "*.<domain>" (one or more labels before the domain), port is digits or "*"
// (absent: the default port only), and path is "/*" or a prefix ending in "*" or an exact path.
[[nodiscard]] bool url_matches(const ParsedUrl& url, std::string_view pattern);
// Admitted when some allow entry matches and no deny entry does.
[[nodiscard]] bool url_in_scope(const ParsedUrl& url, const std::vector<std::string>& allow,
                                const std::vector<std::string>& deny);

// Resolves like the system would when opening it, symbolic links included (at most 40 of them);
// the parts after the first one that does not exist are applied as text. Relative paths are
// taken against `cwd`.
[[nodiscard]] std::expected<std::filesystem::path, std::string> resolve_path(
    std::string_view path, const std::filesystem::path& cwd);

// A base-folder variable ("$HOME", "$DOWNLOAD", ...) to its folder; empty when unknown.
using FolderResolver = std::function<std::filesystem::path(std::string_view variable)>;

class PathScope {
 public:
  // Entries "<$VARIABLE>/**": everything inside that folder at any depth, except what lies
  // below a part whose name starts with a dot (as shell wildcards do not match those).
  PathScope(const std::vector<std::string>& allow, const std::vector<std::string>& deny,
            const FolderResolver& folders);
  // `resolved` must come from resolve_path. The allowed folder that holds it (the deepest one)
  // and its parts below that folder; a picked file is held by its own folder.
  [[nodiscard]] std::optional<ConfinedPath> locate(const std::filesystem::path& resolved,
                                                   const std::set<std::filesystem::path>& picked = {}) const;
  [[nodiscard]] bool contains(const std::filesystem::path& resolved,
                              const std::set<std::filesystem::path>& picked = {}) const {
    return locate(resolved, picked).has_value();
  }

 private:
  std::vector<std::filesystem::path> allow_, deny_;
};

}  // namespace framework
