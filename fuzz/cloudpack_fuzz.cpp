// The cloud word pack folder: "words.tsv" (the word list with its header line) and "phrases.tsv"
// (a sorted gloss table), given as the two parts of the input.

#include "IMECore/Cloud/CloudLexicon.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  fuzz::QuietLogs quiet;
  const auto files = fuzz::parts(fuzz::bytesOf(data, size), 2);
  const auto& scratch = fuzz::Scratch::shared();
  scratch.write("words.tsv", files[0]);
  scratch.write("phrases.tsv", files[1]);
  const auto pack = CloudLexicon::open(scratch.folder());
  if (!pack) return 0;
  for (const char* code : {"nihao", "ni", "a", ""}) (void)pack->lookupCode(code);
  for (const char* abbr : {"nh", "n"}) (void)pack->lookupAbbr(abbr);
  for (const char* digits : {"64426", "6"}) (void)pack->lookupT9(digits);
  for (const char* word : {"你好", "你"}) {
    (void)pack->weight(word);
    (void)pack->weight(word, "nihao");
    (void)pack->gloss(word);
  }
  return 0;
}
