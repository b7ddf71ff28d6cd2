#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <string>

// The toolkit's theme draws the tick of a tick box and other marks of its
// own from SVG pictures. Without a loader for them (Debian's
// librsvg2-common, which the toolkit only recommends) every window's tick
// boxes show no tick, and the toolkit warns "Could not load a pixbuf".
TEST(ToolkitTheme, ItsSVGPicturesLoad) {
  GError* error = nullptr;
  GdkPixbuf* picture = gdk_pixbuf_new_from_resource("/org/gtk/libgtk/theme/Adwaita/assets/check-symbolic.svg", &error);
  EXPECT_NE(picture, nullptr) << (error != nullptr ? error->message : "") << " (is librsvg2-common installed?)";
  if (picture != nullptr) g_object_unref(picture);
  if (error != nullptr) g_error_free(error);
}
