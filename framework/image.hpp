// Images for pages (tray and menu icons): decoded to 8-bit RGBA. gdk-pixbuf does the decoding.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace framework {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

[[nodiscard]] std::expected<Image, std::string> image_from_rgba(std::vector<std::uint8_t> rgba, int width, int height);
// PNG, JPEG and the other formats gdk-pixbuf reads.
[[nodiscard]] std::expected<Image, std::string> image_from_bytes(std::span<const std::uint8_t> encoded);
[[nodiscard]] std::expected<Image, std::string> image_from_file(const std::filesystem::path& path);

}  // namespace framework
