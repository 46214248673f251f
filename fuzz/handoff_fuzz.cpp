// The import hand-off file "import_words.json" that the companion app leaves for the input method:
// decoding the word list, and reading it from a file.

#include "IMECore/UserLexicon/ImportedWord.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  fuzz::QuietLogs quiet;
  const auto bytes = fuzz::bytesOf(data, size);
  (void)ImportedWord::decodeList(bytes);
  const auto path = fuzz::Scratch::shared().write(ImportedWord::kHandOffFileName, bytes);
  (void)ImportedWord::readHandOffFile(path);
  return 0;
}
