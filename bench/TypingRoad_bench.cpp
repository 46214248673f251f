// The per-key typing road over the real generated data: a 36-letter sentence typed letter by
// letter into an input session, each letter refreshed first with the neural rerank deferred and
// then in full, as the input controller does, on an engine set up as the input method's host sets
// it up. Every iteration starts from a fresh session and emptied engine and neural-model caches,
// so a sentence is timed as typed for the first time; only the timed part counts (manual time,
// wall clock). Without the data (`ninja real-resources`) every benchmark is
// skipped with a message.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/InputSession/InputSession.h"
#include "IMECore/Text/Text.h"
#include "bench/SentenceFixture.h"
#include "bench/TypingRoad.h"

namespace {

using torvik::InputSession;
using torvik::PinyinEngine;

constexpr const char* kNoData = "no generated data in this build tree: run `ninja real-resources`";

struct RealEngine {
  std::optional<std::filesystem::path> resources = torvik::bench::generatedResourceDirectory();
  std::unique_ptr<PinyinEngine> engine =
      resources ? torvik::bench::loadAsHost(*resources) : nullptr;
  std::vector<std::string> keys = torvik::text::characters(torvik::bench::kSentence);
};

RealEngine& realEngine() {
  static RealEngine e = [] {
    RealEngine loaded;
    // Timed as typed a moment after the input method came up, with its record weights and search
    // indexes built.
    if (loaded.engine) {
      loaded.engine->waitForRecordWeights();
      loaded.engine->waitForSearchIndexes();
    }
    return loaded;
  }();
  return e;
}

double microseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// All 36 letters, each through both passes; per_key_us is the mean per letter.
void BM_TypingRoad_Sentence(benchmark::State& state) {
  auto& real = realEngine();
  if (!real.engine) {
    state.SkipWithError(kNoData);
    return;
  }
  double total = 0;
  for (auto _ : state) {
    torvik::bench::forgetEverythingTyped(*real.engine);
    InputSession session(*real.engine);
    const auto start = std::chrono::steady_clock::now();
    for (const auto& key : real.keys) torvik::bench::typeLetter(session, key);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    total += microseconds(elapsed);
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
  }
  state.counters["per_key_us"] = benchmark::Counter(total / static_cast<double>(real.keys.size()),
                                                    benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TypingRoad_Sentence)->UseManualTime()->Unit(benchmark::kMillisecond);

// The k-th letter alone (the first k - 1 typed untimed before it), with the quick and full passes
// as separate counters in µs.
void BM_TypingRoad_Key(benchmark::State& state) {
  auto& real = realEngine();
  if (!real.engine) {
    state.SkipWithError(kNoData);
    return;
  }
  const auto k = static_cast<size_t>(state.range(0));
  double quick = 0;
  double full = 0;
  for (auto _ : state) {
    torvik::bench::forgetEverythingTyped(*real.engine);
    InputSession session(*real.engine);
    for (size_t i = 0; i + 1 < k; ++i) torvik::bench::typeLetter(session, real.keys[i]);
    const auto times = torvik::bench::typeLetter(session, real.keys[k - 1]);
    quick += microseconds(times.quick);
    full += microseconds(times.full);
    state.SetIterationTime(std::chrono::duration<double>(times.quick + times.full).count());
  }
  state.counters["quick_us"] = benchmark::Counter(quick, benchmark::Counter::kAvgIterations);
  state.counters["full_us"] = benchmark::Counter(full, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TypingRoad_Key)
    ->DenseRange(6, 36, 6)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The whole sentence refreshed at once, as after a paste or a flush of many pending letters.
void BM_TypingRoad_WholeInput(benchmark::State& state) {
  auto& real = realEngine();
  if (!real.engine) {
    state.SkipWithError(kNoData);
    return;
  }
  for (auto _ : state) {
    torvik::bench::forgetEverythingTyped(*real.engine);
    InputSession session(*real.engine);
    session.setRaw(std::string(torvik::bench::kSentence));
    const auto start = std::chrono::steady_clock::now();
    session.refreshCandidates();
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_TypingRoad_WholeInput)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
