// A model's reply answer as it streams in: the finished-answer reader, the streaming scanner and
// the partial reply on the whole input and on cuts of it, and the reader of a user's style file.
// The scanner's open object must lie inside the text it was given, and once the member name
// "replies" has arrived (or when the whole never has one), the completed replies of a cut must
// begin the completed replies of the whole. The answer read piece by piece through one stream
// (pieces of 1 to 8 bytes, as the first byte says) must give at every checkpoint what its text so
// far gives read at once.

#include <algorithm>
#include <cstdlib>

#include "IMECore/AI/ReplyPrompt.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  fuzz::QuietLogs quiet;
  const std::string_view answer = fuzz::bytesOf(data, size);
  (void)ReplyPrompt::parse(answer);
  (void)ReplyPrompt::style(answer);
  const auto whole = ReplyPrompt::scanReplies(answer);
  if (whole.openObject && *whole.openObject >= answer.size()) std::abort();
  const size_t member = answer.find("\"replies\"");
  for (const size_t cut : {size / 3, size / 2, size - (size > 0 ? 1 : 0)}) {
    const std::string_view prefix = answer.substr(0, cut);
    const auto scan = ReplyPrompt::scanReplies(prefix);
    if (scan.openObject && *scan.openObject >= prefix.size()) std::abort();
    (void)ReplyPrompt::partialReply(prefix);
    if (member != std::string_view::npos && cut < member + 9) continue;
    if (scan.items.size() > whole.items.size()) std::abort();
    for (size_t i = 0; i < scan.items.size(); ++i) {
      if (!(scan.items[i] == whole.items[i])) std::abort();
    }
  }
  (void)ReplyPrompt::partialReply(answer);

  const size_t step = size > 0 ? 1 + data[0] % 8 : 1;
  const size_t checkEvery = std::max<size_t>(step, size / 8);
  ReplyPrompt::AnswerStream stream;
  size_t checked = 0;
  for (size_t at = 0; at < size; at += step) {
    stream.append(answer.substr(at, step));
    const auto& scan = stream.scan();
    const auto partial = stream.partialReply();
    const size_t read = std::min(size, at + step);
    if (read - checked < checkEvery && read < size) continue;
    checked = read;
    const std::string_view sofar = answer.substr(0, read);
    const auto once = ReplyPrompt::scanReplies(sofar);
    if (!(scan.items == once.items) || scan.openObject != once.openObject) std::abort();
    if (partial != ReplyPrompt::partialReply(sofar)) std::abort();
  }
  return 0;
}
