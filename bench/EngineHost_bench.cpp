// The engine host at start-up: loading the engine from a resource folder (the host's first
// shared()) and the warm-up queries on a freshly loaded engine. The resource folder is the shared
// sentence fixture plus the words of the warm-up inputs, written into a temporary folder at start;
// BM_EngineLoadRealData loads the generated data instead (from a warm page cache after the first
// iteration) and reports the process's resident memory once the first engine, its English word
// list and its search indexes are loaded. The engine is timed until it answers; the search indexes
// it builds afterwards are not in the figure.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/English/EnglishLexicon.h"
#include "IMECore/Lexicon/Lexicon.h"
#include "MacIME/MacServices/MacEngine.h"
#include "bench/SentenceFixture.h"
#include "bench/TypingRoad.h"

namespace {

using torvik::MacEngine;

struct HostFixture {
  torvik::bench::TemporaryFolder folder;
  bool ready = !folder.path.empty() &&
               torvik::bench::writeSentenceTables(
                   folder.path, torvik::bench::sentenceLexicon(
                                    {{"你好", {"ni", "hao"}, -5000},
                                     {"正在", {"zheng", "zai"}, -5600},
                                     {"开会", {"kai", "hui"}, -5800},
                                     {"我正在开会", {"wo", "zheng", "zai", "kai", "hui"}, -9800},
                                     {"怎么样", {"zen", "me", "yang"}, -6100},
                                     {"怎么", {"zen", "me"}, -5300}},
                                    {{"ni", {"你", "尼", "泥"}},
                                     {"zheng", {"正", "整", "证"}},
                                     {"zai", {"在", "再", "载"}},
                                     {"kai", {"开", "凯"}},
                                     {"hui", {"会", "回", "汇"}},
                                     {"zen", {"怎"}},
                                     {"me", {"么"}},
                                     {"yang", {"样", "洋", "阳"}},
                                     {"le", {"了", "乐"}}}));

  // A host over the fixture whose engine is made on the next shared().
  void configure() const {
    const auto resources = folder.path;
    MacEngine::configure(
        {.supportDirectory = folder.path / "support", .resourceDirectory = [resources] {
           return std::optional<std::filesystem::path>(resources);
         }});
  }
};

HostFixture& fixture() {
  static HostFixture f;
  return f;
}

void BM_EngineLoad(benchmark::State& state) {
  const auto& f = fixture();
  if (!f.ready) {
    state.SkipWithError("fixture was not written");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    f.configure();
    state.ResumeTiming();
    auto* engine = MacEngine::shared();
    benchmark::DoNotOptimize(engine);
    if (!engine) {
      state.SkipWithError("engine did not load");
      return;
    }
  }
}
BENCHMARK(BM_EngineLoad)->Unit(benchmark::kMillisecond);

// The process's resident set in MiB, from /proc; 0 when it cannot be read.
double residentMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

void BM_EngineLoadRealData(benchmark::State& state) {
  const auto resources = torvik::bench::generatedResourceDirectory();
  if (!resources) {
    state.SkipWithError("no generated data (build the real-resources target)");
    return;
  }
  const auto support = torvik::bench::TemporaryFolder();
  const auto configure = [&] {
    MacEngine::configure({.supportDirectory = support.path, .resourceDirectory = [resources] {
                            return std::optional<std::filesystem::path>(resources);
                          }});
  };
  torvik::PinyinEngine* engine = nullptr;
  for (auto _ : state) {
    state.PauseTiming();
    configure();
    state.ResumeTiming();
    engine = MacEngine::shared();
    benchmark::DoNotOptimize(engine);
    if (!engine) {
      state.SkipWithError("engine did not load");
      return;
    }
  }
  // Only the first run's figure is the engine's own: later loads reuse memory that earlier
  // engines gave back to the allocator but not to the system.
  static double firstLoad = 0;
  if (firstLoad == 0) {
    engine->english().waitUntilLoaded();
    engine->waitForSearchIndexes();
    firstLoad = residentMiB();
  }
  state.counters["rss_after_first_load_MiB"] = firstLoad;
}
BENCHMARK(BM_EngineLoadRealData)->Unit(benchmark::kMillisecond);

// The warm-up queries as at start-up: on an engine with empty caches.
void BM_WarmQueries(benchmark::State& state) {
  const auto& f = fixture();
  if (!f.ready) {
    state.SkipWithError("fixture was not written");
    return;
  }
  f.configure();
  auto* engine = MacEngine::shared();
  if (!engine) {
    state.SkipWithError("engine did not load");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    engine->clearCache();
    state.ResumeTiming();
    MacEngine::warmQueries();
  }
}
BENCHMARK(BM_WarmQueries)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
