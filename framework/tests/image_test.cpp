/*
 * Round-trips a small RGBA image through an in-memory PNG made with gdk-pixbuf and compares size
 * and bytes, then checks that malformed input comes back as an error.
 */
#include "framework/image.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

namespace {

std::vector<std::uint8_t> encode_png(const framework::Image& image) {
  // The pixbuf borrows the image's pixels and has no destroy callback, so the image must outlive
  // it; rows are packed at width * 4 bytes.
  GdkPixbuf* pb = gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height,
                                           image.width * 4, nullptr, nullptr);
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pb, &buffer, &size, "png", nullptr, nullptr));
  // Copied out before g_free releases the encoder's buffer.
  std::vector<std::uint8_t> out(buffer, buffer + size);
  g_free(buffer);
  g_object_unref(pb);
  return out;
}

TEST(Image, RgbaRoundTripsThroughPng) {
  std::vector<std::uint8_t> rgba(3 * 2 * 4);
  // 24 bytes, so the largest value is 23 * 10 = 230 and none wraps.
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 10);
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;  // opaque, so PNG keeps colours exact
  auto image = framework::image_from_rgba(rgba, 3, 2);
  ASSERT_TRUE(image);

  auto decoded = framework::image_from_bytes(encode_png(*image));
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->width, 3);
  EXPECT_EQ(decoded->height, 2);
  EXPECT_EQ(decoded->rgba, rgba);
}

TEST(Image, BadInputIsAnError) {
  // One byte short: 2 * 2 * 4 needs 16.
  EXPECT_FALSE(framework::image_from_rgba(std::vector<std::uint8_t>(15), 2, 2));
  EXPECT_FALSE(framework::image_from_rgba({}, 0, 0));
  const std::vector<std::uint8_t> junk{1, 2, 3, 4, 5, 6, 7, 8};
  auto bad = framework::image_from_bytes(junk);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("could not decode the image"));
  EXPECT_FALSE(framework::image_from_file("does-not-exist.png"));
}

}  // namespace
