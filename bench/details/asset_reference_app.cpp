// The real manifest, windows and bridge with one asset more: the file that BENCH_ASSET_FILE names,
// served at "/bench-asset" from memory on the app's scheme like every other asset. A page's plain
// fetch of it is what the app's scheme gives at best for that many bytes: the reference of
// opening a long recording.
#include "framework/app.hpp"
#include "shell/manifest/asset_table.hpp"
#include "shell/manifest/context.hpp"

#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
  framework::RunOptions options;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i > 0 && arg == "--automation") options.automation = true;
    else options.args.emplace_back(arg);
  }
  const char* file = std::getenv("BENCH_ASSET_FILE");
  if (!file) {
    std::fprintf(stderr, "BENCH_ASSET_FILE names no file\n");
    return 2;
  }
  std::ifstream in(file, std::ios::binary);
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Assets are stored Brotli-compressed; the fastest quality keeps the start short.
  std::vector<unsigned char> compressed(BrotliEncoderMaxCompressedSize(bytes.size()));
  std::size_t compressed_size = compressed.size();
  if (!BrotliEncoderCompress(BROTLI_MIN_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(), bytes.data(),
                             &compressed_size, compressed.data())) {
    std::fprintf(stderr, "could not compress %s\n", file);
    return 2;
  }
  compressed.resize(compressed_size);

  const framework::AssetTable& shipped = manifest::asset_table();
  std::vector<framework::AssetEntry> entries(shipped.entries.begin(), shipped.entries.end());
  entries.push_back({.path = "/bench-asset", .compressed = compressed, .original_size = bytes.size()});
  std::ranges::sort(entries, {}, &framework::AssetEntry::path);
  const framework::AssetTable table{.entries = entries, .script_hashes = shipped.script_hashes};

  auto context = manifest::generate_context(table);
  // Its own single-instance name, so it never hands over to a running program.
  context.config.identifier += ".details-bench";
  auto status = framework::run_application(
      std::move(context), framework::AppHandle(), [](framework::CommandCall&, const framework::AppHandle&) { return false; },
      options);
  if (!status) {
    std::fprintf(stderr, "error while running the application: %s\n", status.error().c_str());
    return 101;
  }
  return *status;
}
