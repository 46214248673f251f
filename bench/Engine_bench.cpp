// The engine's per-keystroke costs beyond the beam search: the neural rerank of the best paths
// with a model of realistic size, and a whole query() keystroke on clean input and on input with a
// one-letter neighbour-key typo. Fixtures are written into a temporary folder at start.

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

#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Lexicon/Lexicon.h"
#include "IMECore/NeuralLM/NeuralLM.h"
#include "tools/bigram/NgramTableWriter.h"
#include "tools/lexicon/LexiconWriter.h"
#include "tools/nlm/NeuralLMWriter.h"

namespace {

using torvik::Edge;
using torvik::LexEntry;
using torvik::PinyinEngine;
using torvik::tools::NgramEntry;
using torvik::tools::NgramEntryKind;

// The user meant "jintiantianqihenhaowomenyiqiquchifan"; the typo strikes "s" beside the "a" of
// the second "tian".
constexpr std::string_view kClean = "jintiantianqihenhaowomenyiqiquchifan";
constexpr std::string_view kTypo = "jintiantisnqihenhaowomenyiqiquchifan";

std::vector<LexEntry> fixtureEntries() {
  std::vector<LexEntry> entries = {
      {"今天", {"jin", "tian"}, -6000},        {"天天", {"tian", "tian"}, -7500},
      {"天气", {"tian", "qi"}, -6500},         {"今天天气", {"jin", "tian", "tian", "qi"}, -9000},
      {"很好", {"hen", "hao"}, -6200},         {"我们", {"wo", "men"}, -5500},
      {"一起", {"yi", "qi"}, -6000},           {"吃饭", {"chi", "fan"}, -6300},
      {"去吃饭", {"qu", "chi", "fan"}, -9500}, {"好我", {"hao", "wo"}, -12000},
      {"起去", {"qi", "qu"}, -13000},          {"田七", {"tian", "qi"}, -11000},
      {"金天", {"jin", "tian"}, -12500},       {"一齐", {"yi", "qi"}, -9800},
      {"衣起", {"yi", "qi"}, -14000},          {"区吃", {"qu", "chi"}, -14500},
      {"提速", {"ti", "su"}, -10500},          {"体系", {"ti", "xi"}, -9000},
  };
  const std::vector<std::pair<std::string, std::vector<std::string>>> singles = {
      {"jin", {"今", "金", "进", "近", "斤"}},
      {"tian", {"天", "田", "填", "甜", "添"}},
      {"qi", {"气", "起", "七", "其", "期"}},
      {"hen", {"很", "恨", "狠"}},
      {"hao", {"好", "号", "豪", "浩"}},
      {"wo", {"我", "握", "窝"}},
      {"men", {"们", "门", "闷"}},
      {"yi", {"一", "以", "衣", "已", "意"}},
      {"qu", {"去", "区", "取", "曲"}},
      {"chi", {"吃", "迟", "持", "尺"}},
      {"fan", {"饭", "反", "范", "翻"}},
      {"ti", {"提", "体", "题", "替"}},
      {"si", {"四", "思", "死", "斯"}},
      {"sa", {"撒", "洒", "萨"}},
      {"ta", {"他", "她", "它", "塔"}},
      {"tan", {"谈", "弹", "探", "坦"}},
  };
  for (const auto& [syllable, chars] : singles) {
    int64_t weight = -4000;
    for (const auto& c : chars) {
      entries.push_back({c, {syllable}, weight});
      weight -= 700;
    }
  }
  return entries;
}

std::vector<NgramEntry> pairs(const std::vector<std::tuple<std::string, std::string, int>>& list) {
  std::vector<NgramEntry> out;
  for (const auto& [history, token, value] : list) {
    out.push_back(
        {.kind = NgramEntryKind::pair, .history = history, .token = token, .value = value});
  }
  return out;
}

// A folder removed with everything in it at exit.
struct Folder {
  std::filesystem::path path;
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "torvik-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
};

// Lexicon, word pairs and character pairs; a random neural model of realistic size when asked.
std::unique_ptr<PinyinEngine> makeEngine(const Folder& folder, bool withNeuralModel) {
  if (folder.path.empty()) return nullptr;
  if (!torvik::tools::LexiconWriter::writeFile(folder.path / "lexicon.bin", fixtureEntries())) {
    return nullptr;
  }
  const auto words = pairs({{"今天", "天气", -1200},
                            {"天气", "很好", -1500},
                            {"很好", "我们", -2500},
                            {"我们", "一起", -1300},
                            {"一起", "去", -1400},
                            {"去", "吃饭", -1100},
                            {"天气", "很", -1600},
                            {"很", "好", -900}});
  if (!torvik::tools::writeNgramTable(folder.path / "bigram.bin", words)) return nullptr;
  const auto chars = pairs({{"^", "今", -3000},
                            {"今", "天", -800},
                            {"天", "天", -2500},
                            {"天", "气", -900},
                            {"气", "很", -2000},
                            {"很", "好", -700},
                            {"好", "我", -2600},
                            {"我", "们", -500},
                            {"们", "一", -2400},
                            {"一", "起", -900},
                            {"起", "去", -2100},
                            {"去", "吃", -1900},
                            {"吃", "饭", -600},
                            {"饭", "$", -1000}});
  if (!torvik::tools::writeNgramTable(folder.path / "charlm.bin", chars)) return nullptr;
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
  if (!f.engine || !f.engine->nlm) {
    state.SkipWithError("fixture did not load");
    return;
  }
  const auto paths = rerankPaths(f.vocabulary, 0);
  for (auto _ : state) {
    auto out = f.engine->rerankNeural(paths, *f.engine->nlm, 0.3, std::nullopt, std::nullopt);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_RerankNeural24Cached)->Unit(benchmark::kMicrosecond);

// New first words on every run: every prefix of every text is computed.
void BM_RerankNeural24Fresh(benchmark::State& state) {
  auto& f = neuralFixture();
  if (!f.engine || !f.engine->nlm) {
    state.SkipWithError("fixture did not load");
    return;
  }
  uint64_t salt = 1;
  for (auto _ : state) {
    state.PauseTiming();
    const auto paths = rerankPaths(f.vocabulary, salt++);
    state.ResumeTiming();
    auto out = f.engine->rerankNeural(paths, *f.engine->nlm, 0.3, std::nullopt, std::nullopt);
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

}  // namespace

BENCHMARK_MAIN();
