// The embedded asset table: the built web UI, Brotli-compressed, served from memory.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace framework {

struct AssetEntry {
  std::string_view path;                   // absolute request path, e.g. "/index.html"
  std::span<const unsigned char> compressed;
  std::size_t original_size;
};

struct AssetTable {
  std::span<const AssetEntry> entries;     // sorted by path
  std::span<const std::string_view> script_hashes;  // "'sha256-<base64>'" of each script asset

  [[nodiscard]] const AssetEntry* find(std::string_view path) const;
};

[[nodiscard]] std::expected<std::string, std::string> decompress_asset(const AssetEntry& entry);
[[nodiscard]] std::string_view mime_type_for(std::string_view path);

}  // namespace framework
