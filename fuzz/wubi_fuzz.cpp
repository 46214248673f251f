// The Wubi table "wubi86.bin": opening checks rows, order and offsets; lookups, completions and
// word codes then run over what opened.

#include "IMECore/Wubi/WubiTable.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  fuzz::QuietLogs quiet;
  const auto path = fuzz::Scratch::shared().write("wubi86.bin", fuzz::bytesOf(data, size));
  const auto table = WubiTable::open(path);
  if (!table) return 0;
  for (const char* code : {"", "a", "kh", "khlg", "zzzz"}) {
    (void)table->exact(code);
    (void)table->completions(code, 30, 6000);
  }
  for (const char* text : {"工", "中国", "中国你工", "你好啊们", ""}) {
    (void)table->fullCode(text);
    (void)table->code(text);
  }
  return 0;
}
