// What the companion app reads of the user's files: the sent-message log's entries and an edited
// prompt's instructions and comment header. Every entry keeps its place among the log's lines,
// and the instructions and the header never carry a line of the other kind.

#include <cstdlib>

#include "IMECore/Text/Text.h"
#include "MacApp/Settings/Prefs.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  fuzz::QuietLogs quiet;
  const std::string_view input = fuzz::bytesOf(data, size);
  int64_t last = -1;
  for (const auto& message : Prefs::parseMessages(input)) {
    if (message.id <= last) std::abort();
    last = message.id;
  }
  for (const auto line : text::splitLinesAtLF(Prefs::body(input), true)) {
    if (text::trimSpacesAndTabs(line).starts_with('#')) std::abort();
  }
  for (const auto line : text::splitLinesAtLF(Prefs::header(input), true)) {
    if (!line.empty() && !text::trimSpacesAndTabs(line).starts_with('#')) std::abort();
  }
  return 0;
}
