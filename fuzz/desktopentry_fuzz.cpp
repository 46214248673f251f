// A desktop entry found in the XDG data folders (anyone who can write there chooses its bytes):
// the program taken from it is one word without control characters, valid UTF-8, never a field
// code.

#include <cstdlib>

#include "IMECore/Text/Text.h"
#include "MacIME/MacServices/DesktopEntry.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  const auto program = DesktopEntry::execProgram(fuzz::bytesOf(data, size));
  if (program) {
    if (program->empty() || program->front() == '%' || !text::isValidUtf8(*program)) std::abort();
    for (unsigned char c : *program) {
      if (c < 0x20 || c == 0x7f) std::abort();
    }
  }
  return 0;
}
