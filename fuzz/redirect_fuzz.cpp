// A redirect's Location against the address that answered: never an empty address, and a path
// given alone never leads to another host than the one that answered.

#include <cstdlib>

#include "Foundation/Download.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  const std::string_view bytes = fuzz::bytesOf(data, size);
  const size_t split = bytes.find('\n');
  if (split == std::string_view::npos) return 0;
  const std::string_view from = bytes.substr(0, split);
  const std::string_view location = bytes.substr(split + 1);
  const auto target = platform::redirectTarget(from, location);
  if (!target) return 0;
  if (target->empty()) std::abort();
  if (platform::isDownloadAddress(from, true) && location.starts_with('/') &&
      !location.starts_with("//")) {
    const size_t hostStart = from.find("://") + 3;
    const std::string_view origin = from.substr(0, from.find_first_of("/?#", hostStart));
    if (!std::string_view(*target).starts_with(origin) || target->size() < origin.size() + 1 ||
        (*target)[origin.size()] != '/') {
      std::abort();
    }
  }
  return 0;
}
