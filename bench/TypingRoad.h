#pragma once

// The road of one typed letter as the input controller runs it, shared by the typing benchmark
// and torvik-typing, and where both find the real data the build generated.

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/InputSession/InputSession.h"
#include "MacIME/MacServices/MacEngine.h"

namespace torvik::bench {

// How long one letter's two refresh passes took.
struct KeyTimes {
  std::chrono::steady_clock::duration quick{};
  std::chrono::steady_clock::duration full{};
};

// Appends `letter` to the session without converting, then refreshes twice: a quick pass with
// the neural rerank deferred, then the full pass whose answer stays in the session. The session's
// deferral switch is off again on return. Main thread only, like the session.
inline KeyTimes typeLetter(InputSession& session, std::string_view letter) {
  using Clock = std::chrono::steady_clock;
  session.inputDeferred(letter);
  const auto start = Clock::now();
  session.deferNeuralRerank = true;
  session.refreshCandidates();
  session.deferNeuralRerank = false;
  const auto quickDone = Clock::now();
  session.refreshCandidates();
  return {quickDone - start, Clock::now() - quickDone};
}

// Appends `letter` and refreshes once with the neural rerank on: the controller clears the
// deferral switch before every refresh, so this is the road a keystroke takes in the running
// input method. Returns how long the refresh took. Main thread only, like the session.
inline std::chrono::steady_clock::duration typeLetterOnce(InputSession& session,
                                                          std::string_view letter) {
  using Clock = std::chrono::steady_clock;
  session.inputDeferred(letter);
  const auto start = Clock::now();
  session.deferNeuralRerank = false;
  session.refreshCandidates();
  return Clock::now() - start;
}

// The engine of `resources` as the running input method has it: loaded without a user lexicon,
// then given the host's values (no backward neural model, typo edges while typing). Null when the
// folder holds no usable lexicon.
inline std::unique_ptr<PinyinEngine> loadAsHost(const std::filesystem::path& resources) {
  auto engine = PinyinEngine::load(resources, std::nullopt);
  if (engine) MacEngine::applyHostDefaults(*engine);
  return engine;
}

// Empties every cache the engine fills while typing, the neural models' prefix states included,
// so that what is timed next runs as if typed for the first time.
inline void forgetEverythingTyped(PinyinEngine& engine) {
  engine.clearCache();
  engine.caches().clearNeuralStates();
}

// The folder `ninja real-resources` fills: "RealResources" at the top of the build tree that
// holds this program (the nearest folder above it with a "CMakeCache.txt"). None when the program
// cannot be located, is not inside a build tree, or the folder holds no "lexicon.bin".
inline std::optional<std::filesystem::path> generatedResourceDirectory() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || executable.empty()) return std::nullopt;
  for (auto folder = executable.parent_path(); !folder.empty(); folder = folder.parent_path()) {
    if (std::filesystem::is_regular_file(folder / "CMakeCache.txt", error)) {
      const auto resources = folder / "RealResources";
      if (!std::filesystem::is_regular_file(resources / "lexicon.bin", error)) return std::nullopt;
      return resources;
    }
    if (folder == folder.root_path()) break;
  }
  return std::nullopt;
}

// The engine of a measuring program: over `resources`, which becomes the data this build generated
// when it was absent, loaded as the host loads it. Null after telling standard error why, under
// the name `program`, when there is no such data or it holds no usable lexicon.
inline std::unique_ptr<PinyinEngine> loadForProgram(
    std::optional<std::filesystem::path>& resources, std::string_view program) {
  if (!resources) resources = generatedResourceDirectory();
  if (!resources) {
    std::cerr << program
              << ": no generated data in this build tree (run `ninja real-resources`) and no "
                 "--resources DIR\n";
    return nullptr;
  }
  auto engine = loadAsHost(*resources);
  if (!engine) {
    std::cerr << program << ": no usable lexicon.bin in " << resources->string() << "\n";
  }
  return engine;
}

}  // namespace torvik::bench
