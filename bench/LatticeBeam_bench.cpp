// Lattice construction and beam search for one 36-letter sentence over a small fixture lexicon
// and word-pair and character tables, written into a temporary folder at start.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "IMECore/Engine/PinyinEngine.h"
#include "bench/SentenceFixture.h"

namespace {

using torvik::PinyinEngine;
using torvik::bench::kSentence;

// The fixture folder and the engine over it, made once for all benchmarks.
struct Fixture {
  torvik::bench::TemporaryFolder folder;
  std::unique_ptr<PinyinEngine> engine;

  Fixture() {
    if (folder.path.empty()) return;
    if (!torvik::bench::writeSentenceTables(folder.path, torvik::bench::sentenceLexicon())) return;
    engine = PinyinEngine::load(folder.path, std::nullopt);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

std::vector<std::string> letters() {
  std::vector<std::string> out;
  for (const char c : kSentence) out.emplace_back(1, c);
  return out;
}

// Every key press pays for a fresh lattice when the hit caches are cold.
void BM_LatticeAndBeamCold(benchmark::State& state) {
  auto& engine = fixture().engine;
  if (!engine) {
    state.SkipWithError("fixture did not load");
    return;
  }
  const auto chars = letters();
  for (auto _ : state) {
    engine->clearCache();
    torvik::DecodeContext ctx;
    auto lattice = engine->buildLattice(ctx, engine->caches(), chars, {});
    auto paths = engine->viterbiPaths(ctx, engine->caches(), lattice.edges,
                                      static_cast<int64_t>(chars.size()));
    benchmark::DoNotOptimize(paths);
  }
}
BENCHMARK(BM_LatticeAndBeamCold)->Unit(benchmark::kMicrosecond);

void BM_LatticeAndBeamWarm(benchmark::State& state) {
  auto& engine = fixture().engine;
  if (!engine) {
    state.SkipWithError("fixture did not load");
    return;
  }
  const auto chars = letters();
  for (auto _ : state) {
    torvik::DecodeContext ctx;
    auto lattice = engine->buildLattice(ctx, engine->caches(), chars, {});
    auto paths = engine->viterbiPaths(ctx, engine->caches(), lattice.edges,
                                      static_cast<int64_t>(chars.size()));
    benchmark::DoNotOptimize(paths);
  }
}
BENCHMARK(BM_LatticeAndBeamWarm)->Unit(benchmark::kMicrosecond);

// The beam search alone, on a lattice built once.
void BM_BeamOnly(benchmark::State& state) {
  auto& engine = fixture().engine;
  if (!engine) {
    state.SkipWithError("fixture did not load");
    return;
  }
  const auto chars = letters();
  torvik::DecodeContext ctx;
  const auto lattice = engine->buildLattice(ctx, engine->caches(), chars, {});
  for (auto _ : state) {
    auto paths = engine->viterbiPaths(ctx, engine->caches(), lattice.edges,
                                      static_cast<int64_t>(chars.size()));
    benchmark::DoNotOptimize(paths);
  }
}
BENCHMARK(BM_BeamOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
