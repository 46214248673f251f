#include "MacIME/PreviewRender/DictTest.h"

#include <chrono>
#include <cstdio>

#include "MacIME/QuickTranslate/WordLookup.h"

namespace torvik::DictTest {
namespace {

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int run(std::span<const std::string> words) {
  WordLookup& lookup = WordLookup::shared();
  const auto loadStart = std::chrono::steady_clock::now();
  const size_t entries = lookup.dictionarySize();
  std::printf("内置小词典词数： %zu （加载 %.0fms）\n", entries, millisecondsSince(loadStart));
  if (entries == 0) {
    // Every word would read as unknown: a run that checked nothing must not pass.
    std::printf("内置小词典是空的：资源目录里没有可读的 en_dict.tsv\n");
    std::fflush(stdout);
    return 1;
  }
  for (const std::string& word : words) {
    const auto start = std::chrono::steady_clock::now();
    const auto entry = lookup.builtin(word);
    const double elapsed = millisecondsSince(start);
    const std::string shown = entry
                                  ? entry->phonetic + " | " + entry->meaning + " | " + entry->other
                                  : "没有（会走 Dify）";
    std::printf("[%s] %s %.2fms\n", word.c_str(), shown.c_str(), elapsed);
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace torvik::DictTest
