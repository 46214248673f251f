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
  // The first line of the instructions may have become one only through the trim of other white
  // space in front of it ("\v# …").
  const std::string body = Prefs::body(input);
  const auto bodyLines = text::splitLinesAtLF(body, true);
  for (size_t i = 1; i < bodyLines.size(); ++i) {
    if (text::trimSpacesAndTabs(bodyLines[i]).starts_with('#')) std::abort();
  }
  const std::string header = Prefs::header(input);
  for (const auto line : text::splitLinesAtLF(header, true)) {
    if (!line.empty() && !text::trimSpacesAndTabs(line).starts_with('#')) std::abort();
  }
  return 0;
}
