// Sound bodies from the network and the cache (recordings, the speech relay's answers, the word
// pack's clips) as the pronunciation chain decodes them, and the word audio index's lines.

#include "AVFAudio/AudioClip.h"
#include "MacIME/Pronouncer/WordAudioIndex.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  fuzz::QuietLogs quiet;
  const std::string_view bytes = fuzz::bytesOf(data, size);
  (void)platform::AudioDecoder::hasAudioHeader(bytes);
  if (auto clip = platform::AudioDecoder::decode(bytes)) (void)clip->duration();
  (void)WordAudioIndex::parse(bytes);
  return 0;
}
