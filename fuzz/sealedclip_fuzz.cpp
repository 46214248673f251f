// The sealed clips other devices send: whatever opens is UTF-8 and seals again into a text that
// opens to the same clip; nothing else opens.

#include <cstdlib>
#include <vector>

#include "IMECore/CloudClip/ZefraCloud.h"
#include "IMECore/Text/Text.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  // The seeds are sealed under this key (bytes 0…31), so the fuzzer starts from clips that open.
  std::vector<uint8_t> key(ZefraCloud::kKeyBytes);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i);
  const auto opened = ZefraCloud::open(fuzz::bytesOf(data, size), key);
  if (!opened) return 0;
  if (!text::isValidUtf8(*opened)) std::abort();
  const auto again = ZefraCloud::seal(*opened, key);
  if (!again || ZefraCloud::open(*again, key) != opened) std::abort();
  return 0;
}
