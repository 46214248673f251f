// A button event as the X server's RECORD extension hands it over: never read past its bytes,
// and only a press or release of a device becomes one.

#include <cstdlib>

#include "Events/X11InputActivity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik::platform;
  const auto button = parseRecordedButton({data, size});
  if (!button) return 0;
  // Coordinates come from 16-bit fields, the button from a byte.
  if (size < 32 || (data[0] != 4 && data[0] != 5) || button->press != (data[0] == 4) ||
      button->button > 255 || button->point.x < -32768 || button->point.x > 32767 ||
      button->point.y < -32768 || button->point.y > 32767) {
    std::abort();
  }
  return 0;
}
