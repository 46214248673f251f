// The update endpoint's reply: an offered release always has a positive build and an https
// address, its digest in lower case, and survives the settings' round trip unchanged.

#include <cstdlib>

#include "IMECore/UpdateCheck/UpdateCheck.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  const auto outcome = UpdateCheck::readReply(200, fuzz::bytesOf(data, size));
  if (!outcome.answered) return 0;
  if (outcome.interval < UpdateCheck::kShortestInterval) std::abort();
  if (!outcome.release) return 0;
  const auto& release = *outcome.release;
  if (release.build <= 0 || !release.url.starts_with("https://")) std::abort();
  for (const char c : release.sha256) {
    if (c >= 'A' && c <= 'Z') std::abort();
  }
  if (UpdateCheck::Release::decode(release.encoded()) != release) std::abort();
  return 0;
}
