// The model's numbered reply to a whole-image translation, read as it streams in and when it is
// complete: any bytes are read without fault, and the reply so far never names a block the whole
// reply does not.

#include <cstdlib>

#include "MacIME/ImageTranslate/ImageTranslate.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  const std::string_view input = fuzz::bytesOf(data, size);
  const auto complete = ImageTranslate::parse(input, true);
  const auto partial = ImageTranslate::parse(input, false);
  for (const auto& [n, text] : partial) {
    if (!complete.contains(n)) std::abort();
  }
  if (!input.empty() && input.back() == '\n' && partial != complete) std::abort();
  return 0;
}
