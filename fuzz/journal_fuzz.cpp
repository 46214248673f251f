// The pending-learning journal "user_lexicon.pending.json": decoding, and the record's round trip.

#include <cstdlib>

#include "IMECore/InputSession/PendingJournal.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  fuzz::QuietLogs quiet;
  const auto journal = PendingJournalFile::Journal::decode(fuzz::bytesOf(data, size));
  if (!journal) return 0;
  const auto text = journal->encoded();
  if (!text) std::abort();
  if (!PendingJournalFile::Journal::decode(*text)) std::abort();
  return 0;
}
