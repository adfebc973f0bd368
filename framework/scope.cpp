/*
 * Decides whether a URL or a file path falls within configured allow and deny lists, in each case
 * by bringing the input to one normal form before comparing. parse_url splits a URL into the
 * lowercased and checked pieces that url_matches compares with a pattern, and url_in_scope applies
 * the lists. For paths, resolve_path follows links and removes dot parts, and PathScope compares
 * the result with root folders it resolved the same way when it was built. locate compares names
 * only, so it has to be given a path that resolve_path has already treated. In both halves a deny
 * match wins.
 */
#include "framework/scope.hpp"

#include "framework/text.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <deque>
#include <system_error>

namespace framework {
namespace {

// Also decides which ports parse_url leaves out: 443 on https is dropped, 8443 is kept, and a
// scheme without a default keeps whatever port is given.
std::optional<int> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return std::nullopt;
}

bool is_hierarchical(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "file";
}

// Decodes a single time: "%2541" becomes "%41", not "A". A '%' without two hex digits after it is
// an error rather than literal text.
std::expected<std::string, std::string> percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(s[i + 2])))
      return std::unexpected("bad percent-encoding");
    out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
    i += 2;
  }
  return out;
}

// Expects a host already in lower case, since capitals are refused. The size test turns away "[]",
// which has brackets but no address.
bool valid_host(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    if (host.back() != ']' || host.size() < 3) return false;
    return std::ranges::all_of(host.substr(1, host.size() - 2),
                               [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; });
  }
  return std::ranges::all_of(host, [](unsigned char c) {
    return std::islower(c) || std::isdigit(c) || c == '.' || c == '-' || c == '_';
  });
}

}  // namespace

std::string ParsedUrl::normalized() const {
  if (!hierarchical) return scheme + ":" + rest;
  std::string out = scheme + "://";
  if (!userinfo.empty()) out += userinfo + "@";
  out += host;
  if (port) out += ":" + std::to_string(*port);
  out += rest;
  return out;
}

std::expected<ParsedUrl, std::string> parse_url(std::string_view url) {
  for (unsigned char c : url) {
    if (c <= 0x20 || c >= 0x7f) return std::unexpected("the URL holds spaces, control or non-ASCII characters");
    // The URL standard reads a backslash as a slash in schemes such as http, so a client following
    // it could see a different host from the one checked here.
    if (c == '\\') return std::unexpected("the URL holds a backslash");
  }
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::unexpected("the URL has no scheme");
  const auto scheme_text = url.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme_text[0])) ||
      !std::ranges::all_of(scheme_text, [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
      }))
    return std::unexpected("the URL has an invalid scheme");

  ParsedUrl out;
  out.scheme = lower(scheme_text);
  auto rest = url.substr(colon + 1);
  if (!is_hierarchical(out.scheme)) {
    out.rest = std::string(rest);
    return out;
  }
  out.hierarchical = true;
  if (!rest.starts_with("//")) return std::unexpected("the URL has no host");
  rest.remove_prefix(2);
  const auto end = rest.find_first_of("/?#");
  auto authority = rest.substr(0, end);
  out.rest = end == std::string_view::npos ? "/" : std::string(rest.substr(end));
  if (out.rest.front() != '/') out.rest.insert(0, "/");

  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    out.userinfo = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }
  std::string_view host_text = authority;
  std::string_view port_text;
  // Handled apart because an IPv6 address has colons of its own: "[::1]:8080" splits after the
  // bracket into "[::1]" and "8080".
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::unexpected("the URL has an invalid host");
    host_text = authority.substr(0, close + 1);
    auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::unexpected("the URL has an invalid host");
      port_text = after.substr(1);
    }
  } else if (const auto pc = authority.rfind(':'); pc != std::string_view::npos) {
    host_text = authority.substr(0, pc);
    port_text = authority.substr(pc + 1);
  }
  // Decoded before the check, so an escaped delimiter cannot slip through: "a%2Fb" becomes "a/b",
  // which valid_host refuses.
  auto host = percent_decode(host_text);
  if (!host) return std::unexpected("the URL has an invalid host");
  out.host = lower(*host);
  if (!valid_host(out.host)) return std::unexpected("the URL has an invalid host");
  if (!port_text.empty()) {
    int port = 0;
    // from_chars stops at the first character that is not a digit, so the end pointer is compared
    // to refuse "80x". It also reads a minus sign, hence the test for negative values.
    auto [p, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (ec != std::errc() || p != port_text.data() + port_text.size() || port < 0 || port > 65535)
      return std::unexpected("the URL has an invalid port");
    if (port != default_port(out.scheme)) out.port = port;
  } else if (authority.ends_with(':') && !authority.starts_with('[')) {
    // "host:" means the default port
  }
  return out;
}

bool url_matches(const ParsedUrl& url, std::string_view pattern) {
  const auto colon = pattern.find(':');
  if (colon == std::string_view::npos) return false;
  if (lower(pattern.substr(0, colon)) != url.scheme) return false;
  auto rest = pattern.substr(colon + 1);
  if (rest == "*") return true;
  if (!rest.starts_with("//") || !url.hierarchical) return false;
  rest.remove_prefix(2);
  const auto slash = rest.find('/');
  auto authority = rest.substr(0, slash);
  const auto path = slash == std::string_view::npos ? std::string_view("/*") : rest.substr(slash);
  if (authority == "*" && slash == std::string_view::npos) return true;

  std::string_view host = authority, port;
  if (const auto pc = authority.rfind(':'); pc != std::string_view::npos && !authority.starts_with('[')) {
    host = authority.substr(0, pc);
    port = authority.substr(pc + 1);
  }
  const std::string host_pattern = lower(host);
  if (host_pattern == "*") {
  } else if (host_pattern.starts_with("*.")) {
    // The leading dot is kept so that whole labels are compared: "*.example.com" matches
    // "a.example.com", but neither "example.com" nor "badexample.com".
    const auto domain = std::string_view(host_pattern).substr(1);  // ".domain"
    if (url.host.size() <= domain.size() || !url.host.ends_with(domain)) return false;
  } else if (host_pattern != url.host) {
    return false;
  }
  // A pattern without a port means the scheme's default, which parse_url stores as no port at all;
  // "*" accepts any port.
  if (port.empty()) {
    if (url.port) return false;
  } else if (port != "*") {
    if (!url.port || std::to_string(*url.port) != port) return false;
  }
  if (path.ends_with('*')) return url.rest.starts_with(path.substr(0, path.size() - 1));
  const auto end = url.rest.find_first_of("?#");
  return url.rest.substr(0, end) == path;
}

bool url_in_scope(const ParsedUrl& url, const std::vector<std::string>& allow,
                  const std::vector<std::string>& deny) {
  if (std::ranges::any_of(deny, [&](const auto& p) { return url_matches(url, p); })) return false;
  return std::ranges::any_of(allow, [&](const auto& p) { return url_matches(url, p); });
}

// Works through a queue of path parts, moving each onto done once it is known not to be a link.
// The path need not exist. cwd has to be absolute, because the walk starts at "/" and drops any
// root.
std::expected<std::filesystem::path, std::string> resolve_path(std::string_view path,
                                                               const std::filesystem::path& cwd) {
  namespace fs = std::filesystem;
  if (path.empty()) return std::unexpected("the path is empty");
  if (path.find('\0') != std::string_view::npos) return std::unexpected("the path holds a NUL character");
  fs::path input(path);
  if (input.is_relative()) input = cwd / input;

  std::deque<std::string> todo;
  for (const auto& part : input.relative_path()) todo.push_back(part.string());
  fs::path done = "/";
  bool missing = false;  // once a part does not exist, the rest is applied as text
  int links = 0;
  while (!todo.empty()) {
    std::string part = std::move(todo.front());
    todo.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // By now done has its links resolved, so ".." after a link leads to the parent of the link's
      // target, as it does in the kernel. At "/" it stays there.
      done = done.parent_path();
      // Stepping back out of a missing folder can land in an existing one, whose links count.
      if (missing) {
        std::error_code ec;
        missing = !fs::exists(fs::symlink_status(done, ec));
      }
      continue;
    }
    fs::path next = done / part;
    if (!missing) {
      std::error_code ec;
      const auto status = fs::symlink_status(next, ec);
      if (ec || !fs::exists(status)) {
        missing = true;
      } else if (fs::is_symlink(status)) {
        // Counted over the whole path, so a link that points to itself ends in an error instead of
        // an endless loop.
        if (++links > 40) return std::unexpected("too many levels of symbolic links");
        const fs::path target = fs::read_symlink(next, ec);
        if (ec) return std::unexpected("cannot read the link " + next.string());
        std::deque<std::string> spliced;
        for (const auto& t : target.relative_path()) spliced.push_back(t.string());
        // The target's parts go ahead of what is left, and done still names the folder holding the
        // link. With /a/l pointing to "../b", the path /a/l/c leaves "..", "b", "c" to apply to
        // /a, which gives /b/c.
        todo.insert(todo.begin(), spliced.begin(), spliced.end());
        if (target.is_absolute()) done = "/";
        continue;
      }
    }
    done = std::move(next);
  }
  return done;
}

PathScope::PathScope(const std::vector<std::string>& allow, const std::vector<std::string>& deny,
                     const FolderResolver& folders) {
  auto expand = [&](const std::string& entry) -> std::optional<std::filesystem::path> {
    if (!entry.starts_with('$')) return std::nullopt;
    const auto slash = entry.find('/');
    const auto variable = std::string_view(entry).substr(0, slash);
    const auto tail = slash == std::string::npos ? std::string_view() : std::string_view(entry).substr(slash);
    if (tail != "/**") return std::nullopt;
    const auto folder = folders(variable);
    if (folder.empty()) return std::nullopt;
    // Roots must be resolved as candidate paths are; a root that is itself a link would otherwise
    // never contain the resolved paths below it.
    auto resolved = resolve_path(folder.string(), "/");
    if (!resolved) return std::nullopt;
    return *resolved;
  };
  for (const auto& e : allow)
    if (auto p = expand(e)) allow_.push_back(*p);
  for (const auto& e : deny)
    if (auto p = expand(e)) deny_.push_back(*p);
}

namespace {
// Compares part by part, so /home/ab is not inside /home/a as a plain text prefix would suggest. A
// folder counts as inside itself.
bool inside(const std::filesystem::path& p, const std::filesystem::path& root) {
  auto pi = p.begin();
  for (auto ri = root.begin(); ri != root.end(); ++ri, ++pi) {
    if (ri->empty()) continue;  // trailing separator
    if (pi == p.end() || *pi != *ri) return false;
  }
  return true;
}
}  // namespace

std::optional<ConfinedPath> PathScope::locate(const std::filesystem::path& resolved,
                                              const std::set<std::filesystem::path>& picked) const {
  if (std::ranges::any_of(deny_, [&](const auto& r) { return inside(resolved, r); })) return std::nullopt;
  // A picked path is matched exactly, so the set has to hold resolved paths. It needs no allowed
  // root and skips the dot-name test below, but a deny root still overrules it.
  if (picked.contains(resolved) && resolved.has_filename())
    return ConfinedPath{.root = resolved.parent_path(), .parts = {resolved.filename().string()}, .shown = {}};
  std::optional<ConfinedPath> best;
  for (const auto& root : allow_) {
    if (!inside(resolved, root)) continue;
    ConfinedPath found{.root = root, .parts = {}, .shown = {}};
    bool dotted = false;
    for (const auto& part : resolved.lexically_relative(root)) {
      const std::string text = part.string();
      if (text.empty() || text == ".") continue;
      // Only names below the root count. With roots /home/u and /home/u/.config, the file
      // /home/u/.config/x is refused through the first and found through the second.
      if (text.starts_with('.')) dotted = true;
      found.parts.push_back(text);
    }
    if (dotted) continue;
    // The deepest folder that exists: a missing one (no Music folder yet) is made through the
    // folder that holds it.
    std::error_code ec;
    const bool there = std::filesystem::is_directory(found.root, ec);
    const bool best_there = best && std::filesystem::is_directory(best->root, ec);
    // An existing root beats a missing one, and between equals the longer path wins. Every root
    // that gets here contains the same path, so longer means deeper. If /home/u/Music is missing,
    // /home/u is chosen with "Music" as the first part.
    if (!best || (there && !best_there) ||
        (there == best_there && found.root.string().size() > best->root.string().size()))
      best = std::move(found);
  }
  return best;
}

}  // namespace framework
