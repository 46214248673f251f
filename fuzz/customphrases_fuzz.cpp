// The custom phrases file: every line parsed into a code and a text.

#include "MacIME/MacServices/CustomPhrases.h"
#include "MacIME/MacServices/MacEngine.h"
#include "MacIME/MacServices/MacSettings.h"
#include "fuzz/FuzzSupport.h"

namespace torvik {

// The target is built without the engine host (it would bring in the whole engine). Parsing never
// reaches it; the file's members that hand a table over or find the support folder do, and here
// find no host (a table handed over is dropped).
PinyinEngine* MacEngine::shared() { return nullptr; }
std::filesystem::path MacEngine::supportDir() { return {}; }
void MacEngine::setCustomPhrases(CustomPhraseTable) {}
// The settings' own file is not built in either; a refused file still logs its one line.
const platform::Logger& macLog() {
  static const platform::Logger logger("ime");
  return logger;
}

}  // namespace torvik

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  fuzz::QuietLogs quiet;
  (void)CustomPhrases::parse(fuzz::bytesOf(data, size));
  return 0;
}
