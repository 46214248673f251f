// The files the companion app reads to tell what keeps the input method from working: the
// environment files (~/.config/environment.d, /etc/environment), fcitx5's process environment
// (/proc/PID/environ) and the input method's fcitx5 addon file. Any bytes are read without a
// fault, and every assignment found has a non-empty name.

#include <cstdlib>
#include <string>

#include "MacApp/Setup/SetupFiles.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  const std::string_view input = fuzz::bytesOf(data, size);
  for (const auto& [name, value] : SetupFiles::environmentFile(input)) {
    if (name.empty() || name.find('=') != std::string::npos) std::abort();
  }
  for (const auto& [name, value] : SetupFiles::environBlock(input)) {
    if (name.empty()) std::abort();
  }
  if (const auto program = SetupFiles::addonProgram(input); program && program->empty()) {
    std::abort();
  }
  return 0;
}
