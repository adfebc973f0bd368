/*
 * Tests the checks that stand between page input and the system: parsing and matching addresses,
 * resolving paths against allowed folders, opening links and revealing files. Addresses and paths
 * are first brought to one plain form and only then compared with what is allowed. The path tests
 * share a fixture that builds a temporary home folder with links leading out of it. Smaller tests
 * cover launch arguments, the JSON store file and the rules for file dialogs.
 */
#include "framework/deep_link.hpp"
#include "framework/file_filter.hpp"
#include "framework/opener.hpp"
#include "framework/scope.hpp"
#include "framework/store_file.hpp"

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

TEST(UrlParsing, RefusesWhatParsersDisagreeOn) {
  for (const char* bad : {"http://127.0.0.1\\@evil.example/", "http://local host/", "http://",
                          "http://127.0.0.1:99999/", "http://127.0.0.1:8a/", "://x", "http://é.example/",
                          "http://%zz/", "http://a%2fb/", "no-scheme"}) {
    EXPECT_FALSE(framework::parse_url(bad).has_value()) << bad;
  }
  // Scheme and host are lowercased because case means nothing there; user info, path, query and
  // fragment keep theirs.
  auto u = framework::parse_url("HTTPS://User:pw@Api.Example:443/a/b?c#d");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->host, "api.example");
  EXPECT_EQ(u->userinfo, "User:pw");
  EXPECT_FALSE(u->port);  // the default port is no port
  EXPECT_EQ(u->normalized(), "https://User:pw@api.example/a/b?c#d");
  // An IPv6 host keeps its brackets, so the colons in it cannot be mistaken for the one before the
  // port.
  EXPECT_EQ(framework::parse_url("http://[::1]:8787/x")->host, "[::1]");
}

TEST(UrlPatterns, HostsPortsAndPaths) {
  struct Case {
    const char* pattern;
    const char* url;
    bool match;
  };
  const Case cases[] = {
      {"https://*.example.com/*", "https://a.example.com/x", true},
      {"https://*.example.com/*", "https://a.b.example.com/", true},
      {"https://*.example.com/*", "https://example.com/", false},
      {"https://*.example.com/*", "https://aexample.com/", false},
      {"https://*.example.com/*", "http://a.example.com/", false},
      {"http://localhost:*/*", "http://localhost/", true},
      {"http://localhost:*/*", "http://localhost:8787/a", true},
      {"http://localhost/*", "http://localhost:8787/a", false},
      {"https://h.test/api/*", "https://h.test/api/x", true},
      {"https://h.test/api/*", "https://h.test/other", false},
      {"mailto:*", "MAILTO:a@b.c", true},
      {"https://*", "https://any.host:1234/p", true},
  };
  for (const auto& c : cases) {
    auto url = framework::parse_url(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(framework::url_matches(*url, c.pattern), c.match) << c.pattern << " " << c.url;
  }
}

// Gives each test its own folder tree with an allowed Downloads folder, a folder outside it, and
// links from one into the other.
class PathScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so it needs a string of its own that
    // can be changed.
    std::string tmpl = (fs::temp_directory_path() / "zv-scope-XXXXXX").string();
    root_ = fs::path(::mkdtemp(tmpl.data()));
    // The temporary folder may itself be reached through a link. Paths are compared after links
    // are resolved, so the root has to be in that form too or nothing would match.
    root_ = fs::canonical(root_);
    fs::create_directories(root_ / "home/Downloads/deep/er");
    fs::create_directories(root_ / "outside");
    std::ofstream(root_ / "outside/secret.txt") << "x";
    std::ofstream(root_ / "home/Downloads/deep/er/a.wav") << "x";
    // Three ways out of Downloads: a folder link, a link to a single file, and a relative folder
    // link, which climbs from home/Downloads by two steps to the root and then into outside.
    fs::create_directory_symlink(root_ / "outside", root_ / "home/Downloads/escape");
    fs::create_symlink(root_ / "outside/secret.txt", root_ / "home/Downloads/secret-link");
    fs::create_directory_symlink("../../outside", root_ / "home/Downloads/relative-escape");
  }
  // Links are removed as links, so the clean-up does not follow them.
  void TearDown() override { fs::remove_all(root_); }

  // Works in the order callers must keep: resolve the path first, with relative ones starting at
  // root_, then ask the scope. A path that cannot be resolved counts as not admitted.
  bool admitted(const std::string& p, const std::set<fs::path>& picked = {}) {
    // The callback supplies the folder for each variable in a pattern; an unknown variable gives
    // an empty path.
    framework::PathScope scope({"$DOWNLOAD/**"}, {}, [&](std::string_view v) {
      return v == "$DOWNLOAD" ? root_ / "home/Downloads" : fs::path();
    });
    auto resolved = framework::resolve_path(p, root_);
    return resolved && scope.contains(*resolved, picked);
  }
  fs::path root_;
};

TEST_F(PathScopeTest, FolderCheckAfterResolution) {
  const std::string d = (root_ / "home/Downloads").string();
  struct Case {
    std::string path;
    bool admitted;
  };
  // The rows are decided by where a path ends up, not by how it is spelled. From
  // Downloads/deep/er, four steps up lead through deep, Downloads and home to the root, so that
  // row lands in outside and is refused although it starts with the allowed folder.
  const Case cases[] = {
      {d + "/deep/er/a.wav", true},
      {d + "/new/folder/file.txt", true},  // not there yet
      {d + "/deep/../deep/er/a.wav", true},
      {d + "/../Documents/x", false},
      {d + "/deep/er/../../../../outside/secret.txt", false},
      {d + "/escape/secret.txt", false},
      {d + "/secret-link", false},
      {d + "/relative-escape/secret.txt", false},
      {d + "/missing/../escape/secret.txt", false},  // back out of a missing folder into a link
      {"home/Downloads/deep/er/a.wav", true},          // relative to the working folder
      {(root_ / "outside/secret.txt").string(), false},
      {d + "/.hidden/a.wav", false},  // the folder's wildcard matches no dot name
      {d + "/deep/.a.wav", false},
  };
  for (const auto& c : cases) EXPECT_EQ(admitted(c.path), c.admitted) << c.path;
  // A file the user picked is admitted wherever it lies; the rest of its folder is not.
  EXPECT_TRUE(admitted((root_ / "outside/secret.txt").string(), {root_ / "outside/secret.txt"}));
  EXPECT_FALSE(admitted((root_ / "outside/other.txt").string(), {root_ / "outside/secret.txt"}));
}

TEST(Opener, FailureTextsNeverCarryTheAddress) {
  const framework::Scope scope{.allow = {"https:*", "mailto:*"}};
  const std::string link = "https://site.example/login?token=SECRET%2Btoken";
  std::string launched;
  // Stands in for the system's opener: it returns a failure text, or nothing on success. This text
  // holds the link twice, once as its argument and once captured, and both have to be replaced.
  auto refused = framework::open_url_in_scope(link, scope, [&](const std::string& url) {
    launched = url;
    return std::optional<std::string>("Failed to launch \u201c" + url + "\u201d: no handler for " + link);
  });
  EXPECT_EQ(launched, link);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "failed to open the address: Failed to launch \u201cthe address\u201d: no handler for the address");
  for (const char* outside : {"file:///home/user/.ssh/id?token=SECRET", "javascript:alert('SECRET')"}) {
    // This opener would report success, so a failure here can only come from the scope check. Its
    // text is fixed and holds no part of the address.
    auto answer = framework::open_url_in_scope(outside, scope, [](const std::string&) { return std::optional<std::string>(); });
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Not allowed to open this address");
  }
  EXPECT_TRUE(framework::open_url_in_scope("mailto:help@site.example", scope, [](const std::string&) { return std::optional<std::string>(); }));
}

TEST(DeepLinkArgs, OnlyOneLinkOfTheSchemes) {
  const std::vector<std::string> schemes = {"zorpavello", "pelvarnapp"};
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> link;
  };
  // The scheme is compared without regard to case, but the link comes back exactly as it was
  // given. Two links at once give none rather than the first, and a raw space is refused where %20
  // passes.
  const Case cases[] = {
      {{"zv"}, std::nullopt},
      {{"zv", "zorpavello://share/abc"}, "zorpavello://share/abc"},
      {{"zv", "ZorpaVello://Share/abc"}, "ZorpaVello://Share/abc"},
      {{"zv", "pelvarnapp://share/x%20y"}, "pelvarnapp://share/x%20y"},
      {{"zv", "/home/user/file.wav"}, std::nullopt},
      {{"zv", "https://share/abc"}, std::nullopt},
      {{"zv", "zorpavello://share/a", "zorpavello://share/b"}, std::nullopt},
      {{"zv", "zorpavello:"}, std::nullopt},
      {{"zv", "zorpavello://share/a b"}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(framework::deep_link_from_args(c.args, schemes), c.link) << (c.args.size() > 1 ? c.args[1] : "");
  }
}

TEST(StoreFile, PrettyObjectAndSafeReads) {
  // mkdtemp fills in the name in place, so the template has to be a changeable string.
  std::string tmpl = (fs::temp_directory_path() / "zv-store-XXXXXX").string();
  const fs::path dir = ::mkdtemp(tmpl.data());
  const auto file = dir / "sub" / "pelvarn-desktop.json";
  // A file that does not exist yet reads as an empty object, so a first start is not an error.
  EXPECT_EQ(*framework::read_store_file(file), framework::Json::object());
  framework::Json value = {{"token", "t"}, {"user", {{"id", 7}}}, {"pendingRecordingSync", framework::Json::array()}};
  // The folder "sub" is missing at this point, so the write has to create it.
  ASSERT_TRUE(framework::write_store_file(file, value));
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // Pins the exact bytes: two-space indents, keys in the order they were added, an empty array on
  // one line and no newline at the end.
  EXPECT_EQ(text, "{\n  \"token\": \"t\",\n  \"user\": {\n    \"id\": 7\n  },\n  \"pendingRecordingSync\": []\n}");
  EXPECT_EQ(*framework::read_store_file(file), value);
  // Valid JSON that is not an object is an error too, as is broken text below; neither may pass
  // for an empty store.
  std::ofstream(file) << "[1,2]";
  EXPECT_FALSE(framework::read_store_file(file).has_value());
  std::ofstream(file) << "{broken";
  EXPECT_FALSE(framework::read_store_file(file).has_value());
  fs::remove_all(dir);
}

}  // namespace

// The dialog matches its patterns as fnmatch does without case folding.
TEST(FileFilter, ExtensionsMatchInAnyLetterCase) {
  struct Case {
    const char* extension;
    const char* name;
    bool shown;
  };
  // Wildcard characters in an extension stand for themselves: "a*b" matches x.a*b but not x.aXb.
  // The pattern has to reach the end of the name, so a.wave and a.mp3.txt do not match.
  const Case cases[] = {
      {"mp3", "MEETING.MP3", true},   {"mp3", "meeting.mp3", true},  {"mp3", "Call.Mp3", true},
      {"m4a", "memo.M4A", true},      {"wav", "a.WAV", true},        {"wav", "a.wave", false},
      {"wav", "wav", false},          {"mp3", "a.mp3.txt", false},   {"wav", "a.flac", false},
      {"a*b", "x.a*b", true},         {"a*b", "x.aXb", false},       {"t?t", "x.tzt", false},
  };
  for (const auto& c : cases) {
    const auto pattern = framework::extension_pattern(c.extension);
    // Flags of 0 keep fnmatch sensitive to case, so a match in another case has to come from the
    // pattern itself.
    EXPECT_EQ(::fnmatch(pattern.c_str(), c.name, 0) == 0, c.shown) << pattern << " vs " << c.name;
  }
  // Letters become a pair in brackets, while a digit has no case and stays as it is.
  EXPECT_EQ(framework::extension_pattern("mp3"), "*.[mM][pP]3");
}

// The page names the temporary file by the same rule; these are the page's own answers.
TEST(FileFilter, TemporarySiblingNameIsThePagesOwn) {
  // These names are fixed results. If the rule changes on one side only, the two sides would look
  // for different files.
  EXPECT_EQ(framework::temporary_sibling_name("copy.wav"), "dca1a0781b7ce379.part");
  // Characters of two and four UTF-8 bytes check that both sides treat text beyond ASCII alike.
  EXPECT_EQ(framework::temporary_sibling_name("R\xc3\xa9union \xf0\x9f\x8e\xa4.wav"), "74f161a19db7a32c.part");
  // Even an empty name gives a full temporary name and no error.
  EXPECT_EQ(framework::temporary_sibling_name(""), "811c9dc55ad1e806.part");
}

TEST_F(PathScopeTest, DialogsOpenInTheGivenFolderElseTheUsersOwn) {
  const fs::path documents = root_ / "home/Documents";
  const fs::path downloads = root_ / "home/Downloads";
  fs::create_directories(documents);
  // Fallback folders in order of preference. The first does not exist, so the fallback used is
  // Documents, the first one that does.
  const std::vector<fs::path> user = {root_ / "home/Missing", documents, downloads};
  struct Case {
    std::string default_path;
    fs::path folder;
    std::string name;
  };
  // A path to an existing folder gives that folder and no name. If the folder part is missing or
  // relative, as in gone/take.wav or sub/take.wav, the name is kept and the dialog starts in the
  // fallback.
  const Case cases[] = {
      {"Transcript_Standup.txt", documents, "Transcript_Standup.txt"},
      {"", documents, ""},
      {(downloads / "take.wav").string(), downloads, "take.wav"},
      {downloads.string(), downloads, ""},
      {(root_ / "gone/take.wav").string(), documents, "take.wav"},
      {"sub/take.wav", documents, "take.wav"},
  };
  for (const auto& c : cases) {
    const auto start = framework::dialog_start(c.default_path, user);
    EXPECT_EQ(start.folder, c.folder) << c.default_path;
    EXPECT_EQ(start.name, c.name) << c.default_path;
  }
  // With no folder that exists, the result is an empty path and not an error.
  EXPECT_EQ(framework::dialog_start("a.txt", {root_ / "none"}).folder, fs::path());
}

TEST_F(PathScopeTest, RevealsOnlyExistingFilesInScopeAndNeverQuotesThePath) {
  const framework::PathScope scope({"$DOWNLOAD/**"}, {}, [&](std::string_view v) {
    return v == "$DOWNLOAD" ? root_ / "home/Downloads" : fs::path();
  });
  const fs::path inside = root_ / "home/Downloads/deep/take.wav";
  std::ofstream(inside) << "x";
  // Collects each path that reaches the callback, which shows that refused items never get that
  // far.
  std::vector<fs::path> shown;
  const auto reveal = [&](const fs::path& item) {
    shown.push_back(item);
    return std::optional<std::string>();
  };
  EXPECT_TRUE(framework::reveal_item_in_scope((root_ / "home/Downloads/deep/er/../take.wav").string(), scope, {}, reveal));
  ASSERT_EQ(shown.size(), 1u);
  // The callback gets the resolved path: deep/er/../take.wav arrives as deep/take.wav.
  EXPECT_EQ(shown[0], inside);

  const fs::path secret = root_ / "home/.ssh-key";
  std::ofstream(secret) << "x";
  // The last of these does not exist, yet it gets the scope's answer and not "no such file". The
  // scope is checked first, so a refusal does not tell whether a file outside it exists.
  for (const fs::path& outside : {secret, root_ / "home/Downloads/../.ssh-key", root_ / "home/Downloads/.hidden/x"}) {
    auto refused = framework::reveal_item_in_scope(outside.string(), scope, {}, reveal);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Not allowed to reveal this item");
  }
  EXPECT_TRUE(framework::reveal_item_in_scope(secret.string(), scope, {secret}, reveal)) << "a picked file";
  // Inside the scope, a missing file may be named as missing.
  EXPECT_EQ(framework::reveal_item_in_scope((root_ / "home/Downloads/gone.wav").string(), scope, {}, reveal).error(),
            "no such file");
  // Two calls in total: the first file and the picked one.
  EXPECT_EQ(shown.size(), 2u);

  auto failed = framework::reveal_item_in_scope(inside.string(), scope, {}, [&](const fs::path& item) {
    return std::optional<std::string>("cannot show " + item.string());
  });
  ASSERT_FALSE(failed);
  // The failure text loses the path, which is replaced by "the item", just as the opener does with
  // addresses.
  EXPECT_EQ(failed.error(), "failed to reveal the item: cannot show the item");
}
