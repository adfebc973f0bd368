/*
 * Looks up embedded files by request path, unpacks them and names their content type. A caller
 * finds an entry in the sorted table, passes it to the decompressor for the full bytes, and gets
 * the type separately from the path's extension. Nothing is cached, so each call unpacks again.
 */
#include "framework/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace framework {

const AssetEntry* AssetTable::find(std::string_view path) const {
  // The binary search gives the first path not less than the wanted one, so equality still has to
  // be checked. An unsorted table would miss entries.
  auto it = std::lower_bound(entries.begin(), entries.end(), path,
                             [](const AssetEntry& e, std::string_view p) { return e.path < p; });
  return (it != entries.end() && it->path == path) ? &*it : nullptr;
}

std::expected<std::string, std::string> decompress_asset(const AssetEntry& entry) {
  std::string out(entry.original_size, '\0');
  // Goes in as the buffer's capacity and comes back as the bytes written. A shorter result than
  // recorded also counts as corrupt.
  std::size_t out_size = out.size();
  const auto result = BrotliDecoderDecompress(entry.compressed.size(), entry.compressed.data(),
                                              &out_size, reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != entry.original_size) {
    return std::unexpected("asset " + std::string(entry.path) + " is corrupt");
  }
  return out;
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> types{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".json", "application/json"},
      {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
      // the recordings the shell serves to the player
      {".wav", "audio/wav"},
      {".mp3", "audio/mpeg"},
      {".m4a", "audio/mp4"},
      {".webm", "audio/webm"},
      {".ogg", "audio/ogg"},
      {".flac", "audio/flac"},
  }};
  // A recording's name is the user's, so its extension may be in capitals.
  const auto ends_with = [path](std::string_view ext) {
    // The size check keeps the iterator from starting before the path. Only the path's side is
    // lowered, so the extensions in the table must be lower case.
    return path.size() >= ext.size() &&
           std::equal(ext.begin(), ext.end(), path.end() - static_cast<std::ptrdiff_t>(ext.size()),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
  };
  for (const auto& [ext, type] : types) {
    if (ends_with(ext)) return type;
  }
  return "application/octet-stream";
}

}  // namespace framework
