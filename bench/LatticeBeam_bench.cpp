// Lattice construction and beam search for one 36-letter sentence over a small fixture lexicon
// and word-pair and character tables, written into a temporary folder at start.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "IMECore/Bigram/BigramModel.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Lexicon/Lexicon.h"
#include "tools/bigram/NgramTableWriter.h"
#include "tools/lexicon/LexiconWriter.h"

namespace {

using torvik::LexEntry;
using torvik::PinyinEngine;
using torvik::tools::NgramEntry;
using torvik::tools::NgramEntryKind;

constexpr std::string_view kSentence = "jintiantianqihenhaowomenyiqiquchifan";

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

// The fixture folder and the engine over it, made once for all benchmarks.
struct Fixture {
  std::filesystem::path folder;
  std::unique_ptr<PinyinEngine> engine;

  Fixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "torvik-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder = pattern;
    if (!torvik::tools::LexiconWriter::writeFile(folder / "lexicon.bin", fixtureEntries())) return;
    const auto words = pairs({{"今天", "天气", -1200},
                              {"天气", "很好", -1500},
                              {"很好", "我们", -2500},
                              {"我们", "一起", -1300},
                              {"一起", "去", -1400},
                              {"去", "吃饭", -1100},
                              {"天气", "很", -1600},
                              {"很", "好", -900}});
    if (!torvik::tools::writeNgramTable(folder / "bigram.bin", words)) return;
    auto chars = pairs({{"^", "今", -3000},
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
    if (!torvik::tools::writeNgramTable(folder / "charlm.bin", chars)) return;
    engine = PinyinEngine::load(folder, std::nullopt);
  }
  ~Fixture() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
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
    auto lattice = engine->buildLattice(chars, {});
    auto paths = engine->viterbiPaths(lattice.edges, static_cast<int64_t>(chars.size()));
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
    auto lattice = engine->buildLattice(chars, {});
    auto paths = engine->viterbiPaths(lattice.edges, static_cast<int64_t>(chars.size()));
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
  const auto lattice = engine->buildLattice(chars, {});
  for (auto _ : state) {
    auto paths = engine->viterbiPaths(lattice.edges, static_cast<int64_t>(chars.size()));
    benchmark::DoNotOptimize(paths);
  }
}
BENCHMARK(BM_BeamOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
