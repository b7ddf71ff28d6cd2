#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

// The toolkit's theme draws the tick of a tick box and other marks of its
// own from SVG pictures. Without a loader for them (Debian's
// librsvg2-common, which the toolkit only recommends) every window's tick
// boxes show no tick, and the toolkit warns "Could not load a pixbuf".
TEST(ToolkitTheme, ItsSVGPicturesLoad) {
  struct Error {
    unsigned domain;
    int code;
    char* message;
  };
  const auto fromResource =
      reinterpret_cast<void* (*)(const char*, Error**)>(dlsym(RTLD_DEFAULT, "gdk_pixbuf_new_from_resource"));
  const auto release = reinterpret_cast<void (*)(void*)>(dlsym(RTLD_DEFAULT, "g_object_unref"));
  const auto freeError = reinterpret_cast<void (*)(Error*)>(dlsym(RTLD_DEFAULT, "g_error_free"));
  ASSERT_TRUE(fromResource != nullptr && release != nullptr && freeError != nullptr);
  Error* error = nullptr;
  void* picture = fromResource("/org/gtk/libgtk/theme/Adwaita/assets/check-symbolic.svg", &error);
  EXPECT_NE(picture, nullptr) << (error != nullptr ? error->message : "") << " (is librsvg2-common installed?)";
  if (picture != nullptr) release(picture);
  if (error != nullptr) freeError(error);
}
