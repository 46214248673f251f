// The WM_CLASS property of any window on the desktop (whatever its client wrote): both parts are
// taken from the bytes without reading past them, and neither holds a NUL.

#include <cstdlib>

#include "ScreenCaptureKit/StackedWindows.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  const auto bytes = fuzz::bytesOf(data, size);
  const auto [instance, className] = platform::parseWmClass(bytes);
  if (instance.find('\0') != std::string::npos || className.find('\0') != std::string::npos ||
      instance.size() + className.size() > size) {
    std::abort();
  }
  return 0;
}
