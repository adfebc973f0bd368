// Writes the application's window icon as a PNG, for the desktop entry that packaging installs.
#include "shell/manifest/context.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_icon <out.png>\n");
    return 2;
  }
  auto icon = manifest::default_window_icon();
  GdkPixbuf* pb = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                           icon.width * 4, nullptr, nullptr);
  GError* error = nullptr;
  const bool ok = gdk_pixbuf_save(pb, argv[1], "png", &error, nullptr);
  g_object_unref(pb);
  if (!ok) {
    std::fprintf(stderr, "write_icon: %s\n", error ? error->message : "could not save");
    if (error) g_error_free(error);
    return 1;
  }
  return 0;
}
