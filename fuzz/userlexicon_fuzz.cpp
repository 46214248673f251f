// The user lexicon file "user_lexicon.json": decoding that leaves damaged entries out, and the
// record's round trip (whatever decodes must encode and decode to the same record).

#include <cstdlib>

#include "IMECore/UserLexicon/UserLexicon.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  fuzz::QuietLogs quiet;
  const auto decoded = UserLexicon::Store::decodeSkippingDamage(fuzz::bytesOf(data, size));
  if (!decoded) return 0;
  const auto text = decoded->store.encoded();
  if (!text) std::abort();
  const auto again = UserLexicon::Store::decode(*text);
  if (!again || !(*again == decoded->store)) std::abort();
  return 0;
}
