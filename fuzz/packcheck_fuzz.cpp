// The cloud service's answer to the word-pack check, read with and without loopback addresses
// allowed. Whatever the bytes, an answer waits at least 600 s and offers only a positive build at
// an address the download accepts with a lower-case digest; allowing loopback addresses can only
// add an offer, never change one.

#include <cstdlib>

#include "Foundation/Download.h"
#include "IMECore/Cloud/PackCheck.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  fuzz::QuietLogs quiet;
  const std::string_view reply = fuzz::bytesOf(data, size);
  const auto strict = PackCheck::readReply(200, reply, false);
  const auto loose = PackCheck::readReply(200, reply, true);
  if (strict.has_value() != loose.has_value()) std::abort();
  if (!strict) return 0;
  for (const auto* answer : {&*strict, &*loose}) {
    if (!(answer->interval >= PackCheck::kMinimumInterval)) std::abort();
    if (!answer->offer) continue;
    if (answer->offer->build <= 0) std::abort();
    if (!platform::isDownloadAddress(answer->offer->url, answer == &*loose)) std::abort();
    for (const char c : answer->offer->sha256) {
      if (c >= 'A' && c <= 'Z') std::abort();
    }
  }
  if (strict->offer && strict->offer != loose->offer) std::abort();
  if (PackCheck::readReply(500, reply, true)) std::abort();
  return 0;
}
