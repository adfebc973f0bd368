// The packed web UI must come back byte for byte, and its script hashes must match the scripts.
#include "framework/assets.hpp"
#include "shell/manifest/asset_table.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Line ends are brought to LF before hashing: "a\r\nb\rc" is hashed as "a\nb\nc". The extra step
// of the index swallows the LF of a CRLF pair, which would otherwise count as a second line end.
std::string csp_hash(std::string text) {
  std::string normalised;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      normalised.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      normalised.push_back(text[i]);
    }
  }
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(normalised.data()), normalised.size());
  // A 32-byte digest takes 44 base64 characters and a terminating null, so 64 bytes are enough.
  char b64[64];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

const std::filesystem::path k_dist = WEBUI_DIST_DIR;

TEST(AssetTable, EveryBuiltFileRoundTripsAndNothingElseIsThere) {
  const auto& table = manifest::asset_table();
  std::size_t files = 0;
  for (const auto& item : std::filesystem::recursive_directory_iterator(k_dist)) {
    if (!item.is_regular_file()) continue;
    ++files;
    const std::string path = "/" + std::filesystem::relative(item.path(), k_dist).generic_string();
    const auto* entry = table.find(path);
    ASSERT_NE(entry, nullptr) << path;
    auto data = framework::decompress_asset(*entry);
    ASSERT_TRUE(data) << data.error();
    EXPECT_EQ(*data, read_file(item.path())) << path;
  }
  // Each built file was found under its own path above, so equal counts leave no room for an entry
  // that has no file behind it.
  EXPECT_EQ(table.entries.size(), files);
  EXPECT_NE(table.find("/index.html"), nullptr);
  EXPECT_EQ(table.find("/missing.js"), nullptr);
  EXPECT_EQ(table.find("index.html"), nullptr);  // request paths are absolute
}

TEST(AssetTable, ScriptHashesCoverEveryScriptWithNormalisedLineEnds) {
  // sodium_init answers 1 when the library was already set up, so anything from 0 up is a success.
  ASSERT_EQ(sodium_init() >= 0, true);
  const auto& table = manifest::asset_table();
  std::vector<std::string> expected;
  for (const auto& e : table.entries) {
    if (!e.path.ends_with(".js")) continue;
    expected.push_back(csp_hash(*framework::decompress_asset(e)));
  }
  std::vector<std::string> actual(table.script_hashes.begin(), table.script_hashes.end());
  // Only the expected list is sorted. The table's hashes are compared in the order they stand in,
  // so the test also requires the table to keep them sorted.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(actual, expected);
  // Two empty lists would be equal, so the comparison above proves something only when there is at
  // least one hash.
  ASSERT_FALSE(actual.empty());
  EXPECT_TRUE(actual.front().starts_with("'sha256-"));
}

TEST(AssetTable, CorruptEntryIsAnErrorNotGarbage) {
  const unsigned char junk[] = {1, 2, 3, 4, 5};
  // The entry is built by hand around bytes that do not decompress; the error has to name its
  // path, so a failure can be traced to one asset.
  framework::AssetEntry entry{"/x.js", junk, 100};
  auto data = framework::decompress_asset(entry);
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error(), "asset /x.js is corrupt");
}

TEST(AssetTable, MimeTypes) {
  struct Case {
    const char* path;
    const char* type;
  };
  // The type follows from the ending alone and in either case: "Standup.WAV" has no leading slash
  // and capital letters and is still audio/wav. "/blob" has no ending and gets the general binary
  // type.
  for (const Case& c : {Case{"/index.html", "text/html"}, Case{"/assets/a.js", "text/javascript"},
                        Case{"/assets/a.css", "text/css"}, Case{"/logo.svg", "image/svg+xml"},
                        Case{"/m.png", "image/png"}, Case{"/blob", "application/octet-stream"},
                        Case{"Standup.WAV", "audio/wav"}, Case{"call.m4a", "audio/mp4"}}) {
    EXPECT_EQ(framework::mime_type_for(c.path), c.type) << c.path;
  }
}

}  // namespace
