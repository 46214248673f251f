// The neural model's cost per new prefix state, with the dimensions of the shipped model (6,004
// characters, 128-wide embeddings, one 256-wide layer): a keystroke adds one to a few dozen states
// at once, and each new state runs the recurrent layer and the whole output layer. Written to a
// temporary folder at start.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "IMECore/NeuralLM/NeuralLM.h"
#include "bench/SentenceFixture.h"
#include "tools/nlm/NeuralLMWriter.h"

namespace {

using torvik::NeuralLM;

struct Fixture {
  torvik::bench::TemporaryFolder folder;
  std::unique_ptr<NeuralLM> model;
  std::vector<std::string> vocabulary = torvik::tools::sampleNeuralLMVocabulary(6004);

  Fixture() {
    torvik::tools::RandomNeuralLMOptions options;
    options.vocabulary = vocabulary;
    options.vocabularySize = 6004;
    options.embeddingWidth = 128;
    options.hiddenWidth = 256;
    options.layers = 1;
    const auto written = torvik::tools::randomNeuralLM(options);
    if (folder.path.empty() || !written ||
        !torvik::tools::writeNeuralLM(folder.path / "nlm.bin", *written)) {
      return;
    }
    model = NeuralLM::open(folder.path / "nlm.bin");
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Texts of one character each: from an empty cache they need the empty prefix and `rows` − 1 new
// one-character prefixes, so every query computes and normalises `rows` states together.
void BM_NewStates(benchmark::State& state) {
  auto& f = fixture();
  if (!f.model) {
    state.SkipWithError("no model");
    return;
  }
  const auto rows = static_cast<size_t>(state.range(0));
  std::vector<std::string> texts;
  for (size_t i = 1; i < rows; ++i) texts.push_back(f.vocabulary[4 + i * 37]);
  NeuralLM::StateCache cache;
  for (auto _ : state) {
    cache.clear();
    benchmark::DoNotOptimize(f.model->logProbs(texts, cache));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
}
BENCHMARK(BM_NewStates)->DenseRange(1, 8)->Arg(12)->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
