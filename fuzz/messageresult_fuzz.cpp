// The input method's answer to a chat message, as the session bus hands it over: whatever the
// bytes, an answer read from them has UTF-8 texts, and reading it again from its own JSON gives
// the same answer.

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "IMECore/Text/Text.h"
#include "MacApp/AskActions/MessageBridge.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  const auto result = MessageBridge::parseResult(fuzz::bytesOf(data, size));
  if (!result) return 0;
  if (!text::isValidUtf8(result->id) || !text::isValidUtf8(result->note)) std::abort();
  const nlohmann::json again = {{"id", result->id}, {"ok", result->ok}, {"note", result->note}};
  if (MessageBridge::parseResult(again.dump()) != result) std::abort();
  return 0;
}
