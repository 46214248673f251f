// Loading the user lexicon file: decoding its JSON record, and a whole lexicon made from the file
// (decode plus the indexes), at 10 k, 100 k and 200 k items (200 k is the lexicon's cap).
//
//   build/bench/torvik_bench_userlexicon_load --benchmark_filter=Load

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "IMECore/UserLexicon/UserLexicon.h"

namespace {

using torvik::UserLexicon;

// The first syllables of the table, enough to give every item its own reading.
const std::vector<std::string> kSyllables = {
    "a",  "ba", "ci", "de", "e",  "fa", "ge", "he", "ji", "ke",  "le",  "ma",  "ni",  "o",
    "pa", "qi", "re", "si", "te", "wa", "xi", "ye", "zi", "zhi", "chi", "shi", "hao", "men"};

std::string character(int64_t n) {
  const auto c = static_cast<char32_t>(0x4E00 + n % 20000);
  std::string out;
  out += static_cast<char>(0xE0 | (c >> 12));
  out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (c & 0x3F));
  return out;
}

// A lexicon file of `items` two- and three-character items with a few follow-ups and choices,
// as the lexicon itself writes it.
std::string lexiconText(int64_t items) {
  UserLexicon::Store store;
  store.items.reserve(static_cast<size_t>(items));
  const auto n = static_cast<int64_t>(kSyllables.size());
  for (int64_t i = 0; i < items; ++i) {
    const int64_t length = 2 + i % 2;
    std::string word;
    std::string reading;
    int64_t rest = i;
    for (int64_t k = 0; k < length; ++k) {
      word += character(rest * 7 + k);
      if (k > 0) reading += ' ';
      reading += kSyllables[static_cast<size_t>(rest % n)];
      rest /= n;
    }
    word += character(i / 20000 + 11);  // keeps words distinct past 20 000
    reading += ' ' + kSyllables[static_cast<size_t>(i / 20000 % n)];
    store.items.push_back({word, reading, 1 + i % 5, 1.7e9 + static_cast<double>(i), std::nullopt});
  }
  for (int64_t i = 0; i < 2000; ++i) {
    UserLexicon::FollowerTable followers;
    followers.insertOrAssign(character(i + 1), 2);
    store.bigrams.insertOrAssign(character(i), followers);
    store.choices.insertOrAssign(kSyllables[static_cast<size_t>(i % n)] + std::to_string(i),
                                 {{character(i), 1, 1.7e9}});
  }
  return store.encoded().value_or("");
}

void BM_LoadDecode(benchmark::State& state) {
  const std::string text = lexiconText(state.range(0));
  for (auto _ : state) {
    auto decoded = UserLexicon::Store::decodeSkippingDamage(text);
    benchmark::DoNotOptimize(decoded);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}

void BM_LoadLexicon(benchmark::State& state) {
  std::string pattern = (std::filesystem::temp_directory_path() / "torvik-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::filesystem::path folder = pattern;
  const auto file = folder / "user_lexicon.json";
  std::ofstream(file, std::ios::binary) << lexiconText(state.range(0));
  for (auto _ : state) {
    UserLexicon lexicon(file);
    benchmark::DoNotOptimize(lexicon.count());
  }
  std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_LoadDecode)->Arg(10'000)->Arg(100'000)->Arg(200'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLexicon)->Arg(10'000)->Arg(100'000)->Arg(200'000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
