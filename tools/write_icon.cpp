// Writes the application icon for the desktop: the window icon itself as a PNG, or the scalable
// icon rendered at a given size.
//   write_icon <out.png>                  the 32 x 32 window icon
//   write_icon <icon.svg> <size> <out.png>
#include "shell/manifest/context.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int save(GdkPixbuf* pb, const char* out) {
  GError* error = nullptr;
  const bool ok = gdk_pixbuf_save(pb, out, "png", &error, nullptr);
  g_object_unref(pb);
  if (!ok) {
    std::fprintf(stderr, "write_icon: %s\n", error ? error->message : "could not save");
    if (error) g_error_free(error);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) {
    auto icon = manifest::default_window_icon();
    return save(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                         icon.width * 4, nullptr, nullptr),
                argv[1]);
  }
  if (argc == 4) {
    const int size = std::atoi(argv[2]);
    if (size <= 0) {
      std::fprintf(stderr, "write_icon: bad size %s\n", argv[2]);
      return 2;
    }
    GError* error = nullptr;
    GdkPixbuf* pb = gdk_pixbuf_new_from_file_at_size(argv[1], size, size, &error);
    if (!pb) {
      std::fprintf(stderr, "write_icon: %s\n", error ? error->message : "could not read the icon");
      if (error) g_error_free(error);
      return 1;
    }
    return save(pb, argv[3]);
  }
  std::fprintf(stderr, "usage: write_icon <out.png> | write_icon <icon.svg> <size> <out.png>\n");
  return 2;
}
