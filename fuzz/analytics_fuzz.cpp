// The statistics store "analytics.json": whatever decodes encodes and decodes back to itself, so
// a store read at start is written again unchanged.

#include <cstdlib>

#include "IMECore/Analytics/AnalyticsService.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Store = torvik::AnalyticsService::Store;
  const auto store = Store::decode(torvik::fuzz::bytesOf(data, size));
  if (!store) return 0;
  const auto bytes = store->encoded();
  if (!bytes || Store::decode(*bytes) != store) std::abort();
  return 0;
}
