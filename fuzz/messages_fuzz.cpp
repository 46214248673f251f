// The sent-message log "my_messages.txt": every line parsed into a record; and a record made of
// the input's application name and text must come back from its own line as exactly one record,
// so no name or message can add a record or break one.

#include <cstdlib>

#include "IMECore/AI/MyMessages.h"
#include "IMECore/Text/Text.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  fuzz::QuietLogs quiet;
  const std::string_view input = fuzz::bytesOf(data, size);
  (void)MyMessages::parse(input);

  const auto parts = fuzz::parts(input, 2);
  const std::string_view text = text::trimWhitespaceAndNewlines(parts[1]);
  const MyMessages::Item item{"2024-05-01 09:30", std::string(parts[0]), size % 2 == 1,
                              std::string(text)};
  const auto back = MyMessages::parse(MyMessages::line(item));
  if (back.size() != 1 || back[0].time != item.time || back[0].fromAI != item.fromAI) {
    std::abort();
  }
  return 0;
}
