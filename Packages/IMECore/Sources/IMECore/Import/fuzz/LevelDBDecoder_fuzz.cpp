// libFuzzer target for the LevelDB decoder: each input is decoded as a table file and, on its
// own, as a write-ahead log whose records are applied as write batches.
//
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTORVIK_FUZZ=ON
//   ninja -C build-fuzz imecore_import_fuzz imecore_import_fuzz_seeds
//   build-fuzz/.../imecore_import_fuzz_seeds corpus/
//   build-fuzz/.../imecore_import_fuzz corpus/ -max_total_time=120
//
// The table limit is small here so that inputs built to expand prefix-compressed keys are cut
// off after little work, as the reader's own limit does for full-size files.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "IMECore/Import/LevelDBDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik::LevelDBDecoder;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  State tableState;
  (void)applyTable(bytes, tableState, {.maxTableEntryBytes = uint64_t{1} << 20});
  (void)tableState.livePairs();

  State logState;
  for (const std::string& record : logRecords(bytes)) applyBatch(record, logState);
  (void)logState.livePairs();
  return 0;
}
