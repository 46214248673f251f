// The word audio pack: opening checks the index and key order; lookups then cut clips out of the
// data area.

#include "IMECore/WordAudio/WordAudioPack.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  fuzz::QuietLogs quiet;
  const auto path = fuzz::Scratch::shared().write("word_audio.pack", fuzz::bytesOf(data, size));
  const auto pack = WordAudioPack::open(path);
  if (!pack) return 0;
  for (const char* word : {"hello", "Hello", "a", "zebra", ""}) (void)pack->audio(word);
  const int64_t last = pack->wordCount() - 1;
  for (const int64_t i : {int64_t{0}, last / 2, last}) {
    (void)pack->keyAt(i);
    (void)pack->clipAt(i);
  }
  return 0;
}
