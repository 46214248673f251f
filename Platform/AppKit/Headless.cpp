#include "AppKit/Headless.h"

#include <cstdlib>

namespace torvik::platform {

namespace {

bool isSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

bool useOffscreenWithoutDisplay() {
  if (isSet("QT_QPA_PLATFORM") || isSet("DISPLAY") || isSet("WAYLAND_DISPLAY")) return false;
  return ::setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;
}

}  // namespace torvik::platform
