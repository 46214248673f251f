// The ask endpoint's reply, as the network hands it over: an answer read from it has a text
// that is neither empty nor padded, sources that all have an address, and UTF-8 throughout.

#include <cstdlib>
#include <string_view>

#include "IMECore/Text/Text.h"
#include "MacApp/AskAI/AskClient.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  fuzz::QuietLogs quiet;
  const auto answer = AskClient::answerFromReply(fuzz::bytesOf(data, size));
  if (!answer) return 0;
  if (answer->text.empty() || text::trimWhitespaceAndNewlines(answer->text) != answer->text ||
      !text::isValidUtf8(answer->text)) {
    std::abort();
  }
  if (answer->toolLabel && !text::isValidUtf8(*answer->toolLabel)) std::abort();
  for (const auto& source : answer->sources) {
    if (source.url.empty() || !text::isValidUtf8(source.url) || !text::isValidUtf8(source.title)) {
      std::abort();
    }
  }
  for (const auto& action : answer->actions) {
    if (!text::isValidUtf8(action.type) || !text::isValidUtf8(action.name) ||
        !text::isValidUtf8(action.text) || !text::isValidUtf8(action.app)) {
      std::abort();
    }
  }
  return 0;
}
