// The cloud account's replies: any bytes under any status give a reply or a failure, never a
// crash; a reply's texts are UTF-8, and a clip it carries has its body and sequence number.

#include <cstdlib>

#include "IMECore/CloudClip/ZefraCloud.h"
#include "IMECore/Text/Text.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  const std::string_view input = fuzz::bytesOf(data, size);
  for (const int64_t status : {200, 400, 429, 502}) {
    const auto reply = ZefraCloud::readReply(status, input);
    if (status == 429 && (reply || reply.error() != ZefraCloud::Failure::tooMany)) std::abort();
    if (!reply) continue;
    for (const auto& field : {reply->token, reply->email, reply->error}) {
      if (field && !text::isValidUtf8(*field)) std::abort();
    }
    if (reply->clip && !text::isValidUtf8(reply->clip->body)) std::abort();
  }
  return 0;
}
