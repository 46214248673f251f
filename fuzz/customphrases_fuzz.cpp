// The custom phrases file: every line parsed into a code and a text.

#include "MacIME/MacServices/CustomPhrases.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  fuzz::QuietLogs quiet;
  (void)CustomPhrases::parse(fuzz::bytesOf(data, size));
  return 0;
}
