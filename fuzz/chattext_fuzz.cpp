// The contact name and message of a companion app's "sendMessage" (bytes off the session bus)
// and the text recognised in a chat window's title: whatever the bytes, a message made one line
// holds no line feed, and a name seen inside a title is still seen with more text after it.

#include <cstdlib>
#include <string>

#include "MacIME/MessageSender/MessageSender.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  const std::string bytes(fuzz::bytesOf(data, size));
  const size_t split = bytes.find('\0');
  const std::string name = bytes.substr(0, split);
  const std::string seen = split == std::string::npos ? std::string() : bytes.substr(split + 1);
  if (MessageSender::oneLine(seen).find('\n') != std::string::npos) std::abort();
  if (MessageSender::titleMatches(name, seen) && !MessageSender::titleMatches(name, seen + "x")) {
    std::abort();
  }
  return 0;
}
