// The engine's per-keystroke costs beyond the beam search: the neural rerank of the best paths
// with a model of realistic size, and a whole query() keystroke on clean input and on input with a
// one-letter neighbour-key typo, and the nine-key query typed key by key. Fixtures are written into
// a temporary folder at start.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "IMECore/Engine/NeuralRerankStage.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Lexicon/Lexicon.h"
#include "IMECore/NeuralLM/NeuralLM.h"
#include "bench/SentenceFixture.h"
#include "tools/nlm/NeuralLMWriter.h"

namespace {

using torvik::Edge;
using torvik::LexEntry;
using torvik::PinyinEngine;

// The user meant "jintiantianqihenhaowomenyiqiquchifan"; the typo strikes "s" beside the "a" of
// the second "tian".
constexpr std::string_view kClean = torvik::bench::kSentence;
constexpr std::string_view kTypo = "jintiantisnqihenhaowomenyiqiquchifan";

// The shared sentence fixture, with the words and characters the typo's respellings reach.
std::vector<LexEntry> fixtureEntries() {
  return torvik::bench::sentenceLexicon(
      {{"提速", {"ti", "su"}, -10500}, {"体系", {"ti", "xi"}, -9000}},
      {
          {"ti", {"提", "体", "题", "替"}},
          {"si", {"四", "思", "死", "斯"}},
          {"sa", {"撒", "洒", "萨"}},
          {"ta", {"他", "她", "它", "塔"}},
          {"tan", {"谈", "弹", "探", "坦"}},
      });
}

using Folder = torvik::bench::TemporaryFolder;

// Lexicon, word pairs and character pairs; a random neural model of realistic size when asked.
std::unique_ptr<PinyinEngine> makeEngine(const Folder& folder, bool withNeuralModel) {
  if (folder.path.empty()) return nullptr;
  if (!torvik::bench::writeSentenceTables(folder.path, fixtureEntries())) return nullptr;
  if (withNeuralModel) {
    torvik::tools::RandomNeuralLMOptions options;
    options.vocabularySize = 3000;
    options.embeddingWidth = 64;
    options.hiddenWidth = 256;
    options.layers = 1;
    const auto model = torvik::tools::randomNeuralLM(options);
    if (!model || !torvik::tools::writeNeuralLM(folder.path / "nlm.bin", *model)) return nullptr;
  }
  return PinyinEngine::load(folder.path, std::nullopt);
}

struct NeuralFixture {
  Folder folder;
  std::unique_ptr<PinyinEngine> engine = makeEngine(folder, true);
  std::vector<std::string> vocabulary = torvik::tools::sampleNeuralLMVocabulary(3000);
};

NeuralFixture& neuralFixture() {
  static NeuralFixture f;
  return f;
}

// 24 paths of three two-character words over the model's characters; `salt` changes the first
// word of every path, so a new salt means no cached prefix beyond the context.
std::vector<PinyinEngine::ScoredPath> rerankPaths(const std::vector<std::string>& vocabulary,
                                                  uint64_t salt) {
  const auto at = [&](uint64_t i) -> const std::string& {
    return vocabulary[4 + static_cast<size_t>(i % (vocabulary.size() - 4))];
  };
  std::vector<PinyinEngine::ScoredPath> paths;
  for (uint64_t p = 0; p < 24; ++p) {
    PinyinEngine::ScoredPath path{-20000 - static_cast<int64_t>(p) * 300, {}};
    for (uint64_t w = 0; w < 3; ++w) {
      const uint64_t seed = w == 0 ? salt * 131 + p : p * 7 + w * 911;
      const auto word = at(seed * 17 + 3) + at(seed * 29 + 5);
      const auto start = static_cast<int64_t>(w) * 4;
      path.path.push_back(Edge{.start = start, .end = start + 4, .word = word, .syllables = {"x"}});
    }
    paths.push_back(std::move(path));
  }
  return paths;
}

// The same 24 paths on every keystroke: the prefix cache answers most of the model's work.
void BM_RerankNeural24Cached(benchmark::State& state) {
  auto& f = neuralFixture();
  const auto models = f.engine ? f.engine->models() : nullptr;
  if (!models || !models->nlm) {
    state.SkipWithError("fixture did not load");
    return;
  }
  const auto paths = rerankPaths(f.vocabulary, 0);
  for (auto _ : state) {
    auto out = torvik::NeuralRerankStage(f.engine->decoder()).rerankNeural(
        torvik::DecodeContext(), f.engine->caches(), paths, *models->nlm, 0.3, std::nullopt,
        std::nullopt);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_RerankNeural24Cached)->Unit(benchmark::kMicrosecond);

// New first words on every run: every prefix of every text is computed.
void BM_RerankNeural24Fresh(benchmark::State& state) {
  auto& f = neuralFixture();
  const auto models = f.engine ? f.engine->models() : nullptr;
  if (!models || !models->nlm) {
    state.SkipWithError("fixture did not load");
    return;
  }
  uint64_t salt = 1;
  for (auto _ : state) {
    state.PauseTiming();
    const auto paths = rerankPaths(f.vocabulary, salt++);
    state.ResumeTiming();
    auto out = torvik::NeuralRerankStage(f.engine->decoder()).rerankNeural(
        torvik::DecodeContext(), f.engine->caches(), paths, *models->nlm, 0.3, std::nullopt,
        std::nullopt);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_RerankNeural24Fresh)->Unit(benchmark::kMillisecond);

struct QueryFixture {
  Folder folder;
  std::unique_ptr<PinyinEngine> engine = makeEngine(folder, false);
};

QueryFixture& queryFixture() {
  static QueryFixture f;
  return f;
}

// One keystroke: the last letter of `input` typed after the rest, with the caches the earlier
// keystroke left behind.
void queryKeystroke(benchmark::State& state, std::string_view input) {
  auto& engine = queryFixture().engine;
  if (!engine) {
    state.SkipWithError("fixture did not load");
    return;
  }
  const std::string before(input.substr(0, input.size() - 1));
  for (auto _ : state) {
    state.PauseTiming();
    engine->clearCache();
    benchmark::DoNotOptimize(engine->query(before));
    state.ResumeTiming();
    auto result = engine->query(input);
    benchmark::DoNotOptimize(result);
  }
}

void BM_QueryKeystrokeClean(benchmark::State& state) { queryKeystroke(state, kClean); }
BENCHMARK(BM_QueryKeystrokeClean)->Unit(benchmark::kMicrosecond);

void BM_QueryKeystrokeOneLetterTypo(benchmark::State& state) { queryKeystroke(state, kTypo); }
BENCHMARK(BM_QueryKeystrokeOneLetterTypo)->Unit(benchmark::kMicrosecond);

// The sentence's digits typed one key at a time through the nine-key query, from an empty
// cache, as a phone-keypad user meets it; the counter gives the mean per key.
void BM_NineKeySentenceKeyByKey(benchmark::State& state) {
  auto& engine = queryFixture().engine;
  if (!engine) {
    state.SkipWithError("fixture did not load");
    return;
  }
  const std::string digits = torvik::NineKeyDecoder::t9KeyString(kClean);
  for (auto _ : state) {
    state.PauseTiming();
    engine->clearCache();
    state.ResumeTiming();
    for (size_t k = 1; k <= digits.size(); ++k) {
      auto result = engine->queryT9Base(std::string_view(digits).substr(0, k));
      benchmark::DoNotOptimize(result);
    }
  }
  state.counters["per_key"] =
      benchmark::Counter(static_cast<double>(state.iterations() * digits.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NineKeySentenceKeyByKey)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
