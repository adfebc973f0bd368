// The manifest's permission tables as the framework's authority applies them.
#include "framework/authority.hpp"
#include "framework/scope.hpp"
#include "shell/manifest/asset_table.hpp"
#include "shell/manifest/context.hpp"
#include "shell/manifest/permissions.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// Runs the same path for each test: context from the asset table, permission tables out of the
// context, authority out of the tables. The check is an EXPECT because gtest's ASSERT macros
// return without a value and so cannot stand in a function that returns one. The error text is
// only read when the check fails.
framework::PermissionAuthority authority() {
  auto ctx = manifest::generate_context(manifest::asset_table());
  auto built = framework::PermissionAuthority::build(ctx.permissions);
  EXPECT_TRUE(built.has_value()) << built.error();
  return *built;
}

// Walks the framework's whole operation catalogue instead of a hand-kept list, so an operation
// added there shifts the counts below and has to be accounted for here. Each one is asked for four
// times: by both known windows, by a foreign page and by an unknown window.
TEST(PermissionTables, GrantCountsPerArea) {
  const auto a = authority();
  std::map<std::string, std::pair<int, int>> per_area;  // granted, offered
  int granted_main = 0, granted_floater = 0;
  for (const auto& op : framework::operation_catalog()) {
    const std::string cmd = std::string(op.area) + "." + std::string(op.name);
    // The first operation of an area creates its pair as 0, 0, so an area without a single grant
    // still shows up in the map with its offered count.
    auto& [granted, offered] = per_area[std::string(op.area)];
    ++offered;
    const bool main = a.admit(cmd, "main", true).has_value();
    const bool floater = a.admit(cmd, "floater", true).has_value();
    // A bool adds 0 or 1. The per-area figure counts grants of "main" only; those of "floater" go
    // into a total of their own.
    granted += main;
    granted_main += main;
    granted_floater += floater;
    EXPECT_FALSE(a.admit(cmd, "main", false).has_value()) << cmd << " admitted for a foreign page";
    EXPECT_FALSE(a.admit(cmd, "other", true).has_value()) << cmd << " admitted for an unknown window";
  }
  const std::map<std::string, std::pair<int, int>> expected = {
      {"window", {38, 78}},  {"webview", {5, 19}},       {"app", {9, 15}},    {"event", {4, 4}},
      {"menu", {22, 22}},    {"tray", {12, 12}},         {"image", {5, 5}},   {"path", {8, 8}},
      {"resources", {1, 1}}, {"fs", {25, 31}},           {"dialog", {3, 3}},  {"http", {6, 6}},
      {"notification", {16, 16}}, {"opener", {2, 3}},    {"process", {2, 2}}, {"store", {14, 14}},
      {"updater", {4, 4}},   {"autostart", {3, 3}},      {"deep_link", {1, 4}},
      {"secure_storage", {3, 3}}};
  // Comparing whole maps also fails on an area that appears or disappears, not just on a changed
  // count.
  EXPECT_EQ(per_area, expected);
  // 244 operations and 174 grants, plus safe storage's three, the piecewise request body, the
  // garbage collection for both windows, the native append of a recovered take's audio, the
  // media address of a local file and, in the main window, the hold on a take's journal.
  EXPECT_EQ(framework::operation_catalog().size(), 253u);
  // The granted column above adds up to the same 183, and the offered column to 253, so a changed
  // row needs its total changed too.
  EXPECT_EQ(granted_main, 183);
  // Nine fewer than "main": the four updater and three autostart operations, and fs.lock and
  // fs.unlock.
  EXPECT_EQ(granted_floater, 174);
}

// Names single commands, since the counts above would not notice one grant being swapped for
// another within an area.
TEST(PermissionTables, CallsByWindow) {
  const auto a = authority();
  struct Case {
    const char* window;
    const char* command;
    bool admitted;
  };
  const Case cases[] = {
      {"main", "updater.check", true},           {"floater", "updater.check", false},
      {"main", "autostart.enable", true},        {"floater", "autostart.disable", false},
      {"floater", "autostart.is_enabled", false},
      {"floater", "window.show", true},          {"floater", "window.hide", true},
      {"floater", "window.set_position", true},  {"floater", "window.set_size", true},
      {"floater", "window.set_focus", true},     {"main", "window.set_always_on_top", true},
      {"floater", "window.maximize", false},     {"main", "window.minimize", false},
      {"main", "window.set_title", false},       {"main", "fs.read_dir", false},
      {"floater", "fs.read_dir", false},         {"main", "opener.open_path", false},
      {"floater", "app.version", true},          {"floater", "app.default_window_icon", true},
      {"main", "deep_link.register", false},     {"main", "deep_link.get_current", true},
      {"floater", "webview.create", false},      {"main", "process.exit", true},
      {"main", "webview.collect_garbage", true}, {"floater", "webview.collect_garbage", true},
      {"main", "fs.lock", true},                 {"floater", "fs.lock", false},
      {"main", "fs.unlock", true},               {"floater", "fs.unlock", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(a.admit(c.command, c.window, true).has_value(), c.admitted) << c.window << " " << c.command;
  }
  // The two refusals read differently: a command that exists but is not granted names the window,
  // while one missing from the catalogue is reported as not found.
  EXPECT_EQ(a.admit("window.maximize", "floater", true).error(), "window.maximize not allowed for window \"floater\"");
  EXPECT_EQ(a.admit("window.fly", "main", true).error(), "Command window.fly not found");
}

// Admission is only half of the decision for commands that take a URL. It hands back the allow and
// deny lists of the command's scope, and the URL is then matched against them as a second step.
TEST(PermissionTables, ScopesOfAdmittedCalls) {
  const auto a = authority();
  struct Case {
    const char* command;
    const char* url;
    bool admitted;
  };
  const Case cases[] = {
      {"http.fetch", "https://api.zorpavello.invalid/recordings", true},
      {"http.fetch", "http://api.zorpavello.invalid/recordings", false},
      {"http.fetch", "https://api.zorpavello.invalid:8443/x", false},
      {"http.fetch", "http://127.0.0.1:8787/api/x", true},
      {"http.fetch", "http://localhost:1/", true},
      {"http.fetch", "https://127.0.0.1/", false},
      {"http.fetch", "https://evil.example/", false},
      {"http.fetch", "https://bucket.objects.storage.invalid/a?b", true},
      {"http.fetch", "https://objects.storage.invalid/a", false},  // a label must come first
      {"http.fetch", "https://a.b.content.drive.invalid/file", true},
      {"http.fetch", "https://content.drive.invalid.evil.example/", false},
      {"http.fetch", "http://127.0.0.1@evil.example/", false},
      {"http.fetch", "http://evil.example@127.0.0.1:8787/", true},
      {"http.fetch", "HTTP://LOCALHOST:8787/", true},
      {"http.fetch", "http://127.0.0.%31:8787/", true},
      {"http.fetch_send", "https://zorpavello.invalid/", true},
      {"opener.open_url", "ms-settings:privacy-microphone", true},
      {"opener.open_url", "mailto:support@zorpavello.test", true},
      {"opener.open_url", "tel:+4912345", true},
      {"opener.open_url", "https://anything.example/path", true},
      {"opener.open_url", "file:///etc/passwd", false},
      {"opener.open_url", "javascript:alert(1)", false},
      {"opener.open_url", "ms-settingsx:foo", false},
  };
  for (const auto& c : cases) {
    auto admission = a.admit(c.command, "floater", true);
    // ASSERT stops the test here, because the admission is dereferenced below.
    ASSERT_TRUE(admission.has_value()) << c.command;
    auto url = framework::parse_url(c.url);
    // A URL that does not parse counts as out of scope, and the short circuit keeps it from being
    // dereferenced.
    const bool in = url && framework::url_in_scope(*url, admission->scope.allow, admission->scope.deny);
    EXPECT_EQ(in, c.admitted) << c.command << " " << c.url;
  }
  EXPECT_EQ(manifest::web_request_allow_list().size(), 11u);
  EXPECT_TRUE(a.admit("secure_storage.seal", "floater", true).has_value());
  // Differs from the line before only in the last argument, so the refusal comes from the page
  // being foreign and not from a missing grant.
  EXPECT_FALSE(a.admit("secure_storage.seal", "floater", false).has_value());
}

}  // namespace

namespace {

// The policy names the service's reach as the page's own picture rule does, and the socket with
// TLS wherever the page's streaming client would use it.
TEST(ContentSecurityPolicy, SourcesFromTheBuildSettings) {
  // The address paths, /api and /v1/listen, must not reach the policy, and the ws address of this
  // remote host is expected back as wss.
  const std::string csp = manifest::content_security_policy(
      "https://api.example.test/api", "ws://stream.example.test/v1/listen",
      {"https://api.example.test", "https://*.content.drive.test"});
  const std::string hosts = " https://api.example.test https://*.content.drive.test";
  // Each directive is searched for together with its closing semicolon, so its source list has to
  // end there. Without it, "script-src 'self'" would also match a policy that goes on to list
  // further sources.
  for (const std::string& directive : std::vector<std::string>{"default-src 'self'", "script-src 'self'", "style-src 'self'", "img-src 'self' data: blob:" + hosts,
        "media-src blob:" + hosts, "connect-src 'self' https://api.example.test wss://stream.example.test blob:",
        "frame-src 'none'", "object-src 'none'", "base-uri 'none'", "form-action 'self'"})
    EXPECT_NE(csp.find(directive + ";"), std::string::npos) << directive << " in " << csp;
  // On loopback the socket stays plain ws, and an empty reach still leaves connect-src complete.
  EXPECT_NE(manifest::content_security_policy("http://127.0.0.1:8787/api", "ws://127.0.0.1:8787/v1/listen", {})
                .find("connect-src 'self' http://127.0.0.1:8787 ws://127.0.0.1:8787 blob:;"),
            std::string::npos);
}

// What an answer of the service can make the page fetch: its own origin exactly and the storage
// hosts over https; this computer at any other port, or over plain http by name, is not in it.
TEST(ContentSecurityPolicy, TheServicesReachIsItsOwnOriginAndItsHostsOverTls) {
  const auto reach = manifest::service_reach("http://127.0.0.1:8787/api");
  // front() on an empty vector is undefined, hence ASSERT.
  ASSERT_FALSE(reach.empty());
  EXPECT_EQ(reach.front(), "http://127.0.0.1:8787");
  for (const auto& source : reach) {
    // Compares addresses, not text, so a second copy of the service's plain http origin later in
    // the list would still be checked, and fail.
    if (&source == &reach.front()) continue;
    EXPECT_TRUE(source.starts_with("https://")) << source;
    // The search starts at index 6 to step over the colon of "https:" at index 5; another colon
    // after it would introduce a port.
    EXPECT_EQ(source.find(':', 6), std::string::npos) << source << " names a port";
  }
  EXPECT_NE(std::ranges::find(reach, "https://*.objects.storage.invalid"), reach.end());
  // An address without a port gives an origin without one, and the path is dropped.
  EXPECT_EQ(manifest::service_reach("https://api.zorpavello.invalid/api").front(), "https://api.zorpavello.invalid");
  const std::string csp = manifest::content_security_policy("http://127.0.0.1:8787/api", "ws://127.0.0.1:8787/v1/listen", reach);
  for (const char* loose : {"127.0.0.1:*", "localhost", "http://*"}) EXPECT_EQ(csp.find(loose), std::string::npos) << loose;
  EXPECT_NE(csp.find("img-src 'self' data: blob: http://127.0.0.1:8787 https://"), std::string::npos) << csp;
  EXPECT_NE(csp.find("media-src blob: http://127.0.0.1:8787 https://"), std::string::npos) << csp;
}

}  // namespace
