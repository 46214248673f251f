#pragma once

#include <string_view>

namespace torvik {

class PinyinEngine;
struct CompositionResult;

// The post stage "names", run on every corrected 26-key result after "english" (PostStages.h):
// when the typed letters spell the full pinyin of a common personal name, the best such name is
// placed near the top of the list. It reads the engine's name table, its `namePosition` and
// `nameMinScore`, and what the user or the cloud pack blocked.
//
// Made on the spot by whoever runs it and dropped after the call; the engine outlives it. Engine
// thread only, like the engine.
class NameStage {
 public:
  explicit NameStage(const PinyinEngine& engine) : engine_(engine) {}

  // When `raw` is 4 to 16 lower-case letters spelling two or three full syllables that are the
  // reading of a listed personal name scoring at least `nameMinScore`, puts the best such name at
  // `namePosition` (clamped to the list), unless a name of that reading already stands within the
  // first `namePosition` + 1 candidates or the list is led by an English word. A blocked name is
  // not added, though a listed candidate of that text still moves. Nothing without a name table
  // or when `namePosition` is negative. Touches only `result.candidates`.
  void insert(CompositionResult& result, std::string_view raw) const;

 private:
  const PinyinEngine& engine_;
};

}  // namespace torvik
