// Searches of the n-gram tables this build generated (`ninja real-resources`), at random keys
// half of which are stored: a keystroke makes thousands, and each mostly waits on memory, as the
// tables are far larger than the caches. Skipped when the build has no generated data.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "IMECore/Bigram/BigramModel.h"
#include "bench/TypingRoad.h"

namespace {

using torvik::BigramModel;

struct Table {
  std::shared_ptr<const BigramModel> model;
  std::vector<uint64_t> keys;  // stored ones and their neighbours, shuffled
};

const Table& table(const std::string& file) {
  static std::vector<std::pair<std::string, Table>> tables;
  for (const auto& [name, t] : tables) {
    if (name == file) return t;
  }
  Table t;
  if (const auto folder = torvik::bench::generatedResourceDirectory()) {
    t.model = BigramModel::open(*folder / file);
  }
  if (t.model && t.model->count() > 0) {
    constexpr int64_t kKeys = 1 << 16;
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int64_t> pick(0, t.model->count() - 1);
    for (int64_t i = 0; i < kKeys; ++i) {
      const uint64_t stored = t.model->entryAt(pick(random))->key;
      t.keys.push_back(i % 2 == 0 ? stored : stored + 1);
    }
  }
  return tables.emplace_back(file, std::move(t)).second;
}

void BM_Find(benchmark::State& state, const std::string& file) {
  const Table& t = table(file);
  if (!t.model || t.keys.empty()) {
    state.SkipWithError("no generated table (run `ninja real-resources`)");
    return;
  }
  for (auto _ : state) {
    int64_t found = 0;
    for (const uint64_t key : t.keys) {
      found +=
          t.model->lookup(static_cast<uint32_t>(key >> 32), static_cast<uint32_t>(key)).has_value();
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * t.keys.size()));
}
BENCHMARK_CAPTURE(BM_Find, words, std::string("bigram.bin"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Find, characters, std::string("charlm.bin"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Find, characterQuads, std::string("charquad.bin"))
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
