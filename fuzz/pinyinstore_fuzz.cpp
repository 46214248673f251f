// A Simplified Pinyin phrase database copied from another machine, as the word import reads it:
// SQLite opens the file read-only and the rows' cells are taken as UTF-16 text.

#include "MacApp/Import/ForeignIMESource.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  fuzz::QuietLogs quiet;
  const auto path = fuzz::Scratch::shared().write("lex.db", fuzz::bytesOf(data, size));
  (void)ForeignIMESources::appleRows(path, 1'800'000'000);
  return 0;
}
