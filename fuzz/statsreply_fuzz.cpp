// The statistics service's reply: whatever is read keeps every value inside its range.

#include <cstdlib>

#include "IMECore/Analytics/AnalyticsService.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto reply = torvik::AnalyticsService::readReply(200, torvik::fuzz::bytesOf(data, size));
  if (!reply) return 0;
  if (reply->interval && (*reply->interval < 60 || *reply->interval > 86400)) std::abort();
  if (reply->lexicon && (*reply->lexicon < 1 || *reply->lexicon > 99999999999999)) std::abort();
  return 0;
}
