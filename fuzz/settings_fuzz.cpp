// The settings file ("<suite>.json" under the settings folder): a store over the damaged file
// reads every kind of value.

#include "Foundation/SettingsStore.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  fuzz::QuietLogs quiet;
  const auto& scratch = fuzz::Scratch::shared();
  scratch.write("suite.json", fuzz::bytesOf(data, size));
  platform::SettingsStore store(scratch.folder(), "suite");
  for (const char* key : {"a", "enabled", "count", "name", ""}) {
    (void)store.boolean(key);
    (void)store.integer(key);
    (void)store.doubleValue(key);
    (void)store.string(key);
    (void)store.stringArray(key);
    (void)store.object(key);
  }
  return 0;
}
