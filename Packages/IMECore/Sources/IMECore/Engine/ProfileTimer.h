#pragma once

#include <chrono>
#include <string>

#include "IMECore/Engine/SearchLimits.h"

namespace torvik {

// Runs `work`, and with a profile (profiling on) adds its milliseconds to `key` and one call to
// `key` + "#".
template <typename Work>
auto timed(EngineProfile* profile, const char* key, Work&& work) {
  if (!profile) return work();
  const auto started = std::chrono::steady_clock::now();
  auto result = work();
  const std::chrono::duration<double, std::milli> spent =
      std::chrono::steady_clock::now() - started;
  profile->add(key, spent.count());
  profile->add(std::string(key) + "#");
  return result;
}

}  // namespace torvik
