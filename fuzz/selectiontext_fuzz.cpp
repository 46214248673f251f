// A selection owner's answer (any program may own PRIMARY and send any bytes under any type):
// what is taken as text is valid UTF-8 without control characters other than tab and line
// breaks, and a UTF-8 answer taken is the answer's bytes unchanged.

#include <cstdlib>

#include "Events/X11SelectionReader.h"
#include "IMECore/Text/Text.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  const auto parts = fuzz::parts(fuzz::bytesOf(data, size), 2);
  for (std::string_view type :
       {parts[0], std::string_view("UTF8_STRING"), std::string_view("STRING")}) {
    const auto text = platform::selectionText(type, parts[1]);
    if (!text) continue;
    if (!text::isValidUtf8(*text)) std::abort();
    for (const char ch : *text) {
      const auto c = static_cast<unsigned char>(ch);
      if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) std::abort();
    }
    if (type == "UTF8_STRING" && *text != parts[1]) std::abort();
  }
  return 0;
}
