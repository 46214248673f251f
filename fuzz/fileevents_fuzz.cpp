// A read from an inotify descriptor, as the capture-file watch takes it apart: any bytes are read
// without fault, every record found has a name without NUL bytes, and the records never add up to
// more bytes than were read.

#include <sys/inotify.h>

#include <cstdlib>
#include <span>

#include "Foundation/NewFileWatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using torvik::platform::NewFileWatch;
  const auto events =
      NewFileWatch::parseEvents(std::span(reinterpret_cast<const std::byte*>(data), size));
  size_t used = 0;
  for (const auto& event : events) {
    if (event.name.find('\0') != std::string::npos) std::abort();
    used += sizeof(inotify_event) + event.name.size();
  }
  if (used > size) std::abort();
  return 0;
}
