// The /proc files of the process behind the focused window (its command line is whatever that
// process chose): each name taken is a non-empty file name, valid UTF-8, without '/', and there
// are at most four of them.

#include <cstdlib>

#include "Events/X11SyntheticKeys.h"
#include "IMECore/Text/Text.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  const auto parts = fuzz::parts(fuzz::bytesOf(data, size), 3);
  const auto names = platform::processNames(parts[0], parts[1], parts[2]);
  if (names.size() > 4) std::abort();
  for (const auto& name : names) {
    if (name.empty() || name.find('/') != std::string::npos || !text::isValidUtf8(name)) {
      std::abort();
    }
  }
  static_cast<void>(platform::isTerminalWindowClass(parts[0], parts[1]));
  return 0;
}
