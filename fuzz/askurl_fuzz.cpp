// The Ask window's URLs, which any program of the user can send: whatever the bytes, a request
// carries UTF-8 text, a finite caret of width 1 and a known source word. And a question
// percent-encoded into a URL comes back exactly.

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "IMECore/Text/Text.h"
#include "MacApp/AskAI/AskLink.h"
#include "fuzz/FuzzSupport.h"

namespace {

void check(const std::optional<torvik::AskLink::Request>& request) {
  if (!request) return;
  if (!torvik::text::isValidUtf8(request->question)) std::abort();
  if (request->caret) {
    const auto& caret = *request->caret;
    if (!std::isfinite(caret.minX()) || !std::isfinite(caret.minY()) ||
        !std::isfinite(caret.height()) || caret.width() != 1) {
      std::abort();
    }
  }
  if (request->source && *request->source != "cmd" && *request->source != "sel" &&
      *request->source != "shot") {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  fuzz::QuietLogs quiet;
  const std::string_view input = fuzz::bytesOf(data, size);
  check(AskLink::parse(input));
  check(AskLink::parse("zefra-ime://ask?" + std::string(input)));

  if (!text::isValidUtf8(input)) return 0;
  std::string encoded = "zefra-ime://ask?src=sel&q=";
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : input) {
    const auto byte = static_cast<unsigned char>(c);
    encoded += '%';
    encoded += kHex[byte >> 4];
    encoded += kHex[byte & 15];
  }
  const auto back = AskLink::parse(encoded);
  if (!back || back->question != input || back->source != "sel") std::abort();
  return 0;
}
