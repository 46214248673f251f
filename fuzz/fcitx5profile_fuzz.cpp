// The user's fcitx5 profile, read by the companion app to tell whether the input method is in an
// input-method group: any bytes are scanned without a fault, and an item section that names the
// input method appended to any text that ends with a line feed is always found.

#include <cstdlib>
#include <string>

#include "MacApp/Channel/Fcitx5Profile.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  const std::string_view input = fuzz::bytesOf(data, size);
  (void)Fcitx5Profile::listsInputMethod(input, "TorvikIME");
  const std::string listed = std::string(input) + "\n[Groups/0/Items/0]\nName=TorvikIME\n";
  if (!Fcitx5Profile::listsInputMethod(listed, "TorvikIME")) std::abort();
  return 0;
}
