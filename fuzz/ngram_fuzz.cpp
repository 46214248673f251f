// The n-gram table format shared by "bigram.bin", "charlm.bin", "chartri.bin", "charquad.bin"
// and "wordtri.bin": opened with its own search index, without one, and before its index is built
// (searched through the file's bucket index), then searched at keys taken from the file itself and
// at the edges of the key space.

#include "IMECore/Bigram/BigramModel.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  fuzz::QuietLogs quiet;
  const auto path = fuzz::Scratch::shared().write("bigram.bin", fuzz::bytesOf(data, size));
  for (const int mode : {0, 1, 2}) {
    const auto model =
        mode == 2 ? BigramModel::openUnindexed(path) : BigramModel::open(path, mode == 0);
    if (!model) return 0;
    const int64_t count = model->count();
    for (const int64_t i : {int64_t{0}, count / 2, count - 1}) {
      const auto entry = model->entryAt(i);
      if (!entry) continue;
      const auto history = static_cast<uint32_t>(entry->key >> 32);
      const auto token = static_cast<uint32_t>(entry->key);
      (void)model->lookup(history, token);
      (void)model->charLogProb(history, token);
      (void)model->bonus(history, token);
    }
    for (const uint32_t hash : {0u, 0xFFFFFFFFu, 0x80000000u, BigramModel::sentenceEnd}) {
      (void)model->unigram(hash);
      (void)model->charLogProb(std::nullopt, hash);
      (void)model->charLogProb(BigramModel::sentenceStart, hash);
    }
  }
  return 0;
}
