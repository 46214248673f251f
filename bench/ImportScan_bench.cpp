// The word import's scan of a copied Simplified Pinyin database of a million rows (a million
// distinct words): the private copy, the read-only row loop, the row rules and the merge; run by
// the section on a background queue.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "MacApp/Import/ForeignImportBridge.h"
#include "MacApp/Import/Tests/PinyinStoreFixture.h"

namespace {

namespace fs = std::filesystem;
namespace store = torvik::test::pinyinstore;

constexpr int kSide = 1000;  // kSide × kSide distinct two-character words

struct Store {
  fs::path root;
  Store() {
    root = fs::temp_directory_path() / ("torvik-bench-import-" + std::to_string(::getpid()));
    const fs::path file = root / "DynamicPhraseLexicon_zh_Hans.db";
    fs::create_directories(root);
    std::vector<store::Row> rows;
    rows.reserve(kSide * kSide);
    for (int i = 0; i < kSide; ++i) {
      for (int j = 0; j < kSide; ++j) {
        const std::u16string word{static_cast<char16_t>(0x4E00 + i),
                                  static_cast<char16_t>(0x4E00 + j)};
        rows.push_back(store::row(u"nihao", word, u"23"));
      }
    }
    if (!store::write(file, rows)) std::abort();
  }
  ~Store() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

void BM_ScanMillionRowDatabase(benchmark::State& state) {
  static const Store made;
  size_t words = 0;
  for (auto _ : state) {
    const auto found = torvik::ForeignImportBridge::scan(made.root, 1'800'000'000);
    words = found.empty() ? 0 : found.begin()->second.size();
    benchmark::DoNotOptimize(words);
  }
  state.counters["words"] = static_cast<double>(words);
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_ScanMillionRowDatabase)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
