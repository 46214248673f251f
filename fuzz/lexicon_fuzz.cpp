// The lexicon file "lexicon.bin" with its nine-key trailer: opening checks the whole structure,
// then every kind of range search, record decoding and trailer lookup runs over what opened.

#include <string>

#include "IMECore/Lexicon/Lexicon.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  fuzz::QuietLogs quiet;
  const auto path = fuzz::Scratch::shared().write("lexicon.bin", fuzz::bytesOf(data, size));
  const auto lexicon = Lexicon::open(path);
  if (!lexicon) return 0;
  for (const char* key : {"a", "ni", "zhongguo", "zg", "z", "64", "6", "\xe4\xbd\xa0"}) {
    for (const bool prefix : {false, true}) {
      (void)lexicon->codeRange(key, prefix);
      (void)lexicon->abbrRange(key, prefix);
      (void)lexicon->t9Range(key, prefix);
      (void)lexicon->wordRange(key, prefix);
    }
  }
  const int64_t last = lexicon->count() - 1;
  for (const int64_t record : {int64_t{0}, last / 2, last}) {
    if (record < 0) continue;
    (void)lexicon->entry(record);
    (void)lexicon->weight(record);
    (void)lexicon->syllableCount(record);
    (void)lexicon->codeMatches(record, "n?");
    (void)lexicon->abbrRecord(record);
    (void)lexicon->t9Record(record);
    (void)lexicon->wordRecord(record);
  }
  if (const auto* index = lexicon->t9Index()) {
    for (const char* digits : {"2", "64", "946", "999999"}) (void)index->prefixRecords(digits, 48);
    (void)index->syllableWeights();
  }
  return 0;
}
