#pragma once

#include <chrono>
#include <string>

#include "IMECore/Engine/PinyinEngine.h"

namespace torvik {

// Runs `work`, and with profiling on adds its milliseconds to `key` and one call to `key` + "#".
template <typename Work>
auto timed(const char* key, Work&& work) {
  if (!PinyinEngine::profOn) return work();
  const auto started = std::chrono::steady_clock::now();
  auto result = work();
  const std::chrono::duration<double, std::milli> spent =
      std::chrono::steady_clock::now() - started;
  PinyinEngine::prof[key] += spent.count();
  PinyinEngine::prof[std::string(key) + "#"] += 1;
  return result;
}

}  // namespace torvik
