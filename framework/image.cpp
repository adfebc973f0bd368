/*
 * Turns encoded image bytes, image files or ready-made pixels into an `Image` that owns tightly
 * packed RGBA. A file is read whole and handed on as bytes, gdk-pixbuf decodes those, and the
 * result is copied out row by row. Pixels that come in decoded are only checked against their
 * stated size. Failures come back as error text.
 */
#include "framework/image.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>

namespace framework {
namespace {

std::expected<Image, std::string> from_pixbuf(GdkPixbuf* pixbuf) {
  // Either branch yields a reference owned here, so the one unref below fits both.
  GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pixbuf) ? GDK_PIXBUF(g_object_ref(pixbuf))
                                                      : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  if (!rgba) return std::unexpected("the image could not be converted to RGBA");
  Image image;
  image.width = gdk_pixbuf_get_width(rgba);
  image.height = gdk_pixbuf_get_height(rgba);
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
  image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  for (int y = 0; y < image.height; ++y) {
    // Rows may be padded to `stride`, while `Image` has no gaps: row y starts at y * width * 4, so
    // 24 for row 2 of a 3-pixel-wide image.
    std::copy_n(pixels + static_cast<std::size_t>(y) * stride, static_cast<std::size_t>(image.width) * 4,
                image.rgba.begin() + static_cast<std::ptrdiff_t>(y) * image.width * 4);
  }
  g_object_unref(rgba);
  return image;
}

}  // namespace

std::expected<Image, std::string> image_from_rgba(std::vector<std::uint8_t> rgba, int width, int height) {
  // Checked before the multiplication below, so negative sizes never reach the cast.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
    return std::unexpected("invalid image size " + std::to_string(width) + "x" + std::to_string(height));
  }
  if (rgba.size() != static_cast<std::size_t>(width) * height * 4) {
    return std::unexpected("expected " + std::to_string(static_cast<std::size_t>(width) * height * 4) +
                           " bytes of RGBA for " + std::to_string(width) + "x" + std::to_string(height) +
                           ", got " + std::to_string(rgba.size()));
  }
  return Image{width, height, std::move(rgba)};
}

std::expected<Image, std::string> image_from_bytes(std::span<const std::uint8_t> encoded) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  const bool ok = gdk_pixbuf_loader_write(loader, encoded.data(), encoded.size(), &error) &&
                  gdk_pixbuf_loader_close(loader, &error);
  if (!ok) {
    std::string why = error ? error->message : "unknown format";
    if (error) g_error_free(error);
    // A failed write skips the close above, and a loader has to be closed before its last
    // reference goes.
    gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return std::unexpected("could not decode the image: " + why);
  }
  // The loader owns this pixbuf, so its pixels are copied before the loader is released.
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  auto image = pixbuf ? from_pixbuf(pixbuf) : std::unexpected(std::string("could not decode the image"));
  g_object_unref(loader);
  return image;
}

std::expected<Image, std::string> image_from_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("could not open " + path.string());
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return image_from_bytes(bytes);
}

}  // namespace framework
