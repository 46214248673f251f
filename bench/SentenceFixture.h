#pragma once

// The fixture the engine benchmarks share: a small lexicon, word-pair table and character-pair
// table around one 36-letter sentence, written into a temporary folder that is removed at exit.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "IMECore/Lexicon/Lexicon.h"
#include "tools/bigram/NgramTableWriter.h"
#include "tools/lexicon/LexiconWriter.h"

namespace torvik::bench {

constexpr std::string_view kSentence = "jintiantianqihenhaowomenyiqiquchifan";

// Characters of one syllable, heaviest first.
using SingleCharacters = std::pair<std::string, std::vector<std::string>>;

// The sentence's words and decoys, then `extraWords`, then the single characters of each syllable
// (those of `extraSingles` after the sentence's own) at falling weights.
inline std::vector<LexEntry> sentenceLexicon(std::vector<LexEntry> extraWords = {},
                                             std::vector<SingleCharacters> extraSingles = {}) {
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
  entries.insert(entries.end(), extraWords.begin(), extraWords.end());
  std::vector<SingleCharacters> singles = {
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
  singles.insert(singles.end(), extraSingles.begin(), extraSingles.end());
  for (const auto& [syllable, chars] : singles) {
    int64_t weight = -4000;
    for (const auto& c : chars) {
      entries.push_back({c, {syllable}, weight});
      weight -= 700;
    }
  }
  return entries;
}

inline std::vector<tools::NgramEntry> pairs(
    const std::vector<std::tuple<std::string, std::string, int>>& list) {
  std::vector<tools::NgramEntry> out;
  for (const auto& [history, token, value] : list) {
    out.push_back(
        {.kind = tools::NgramEntryKind::pair, .history = history, .token = token, .value = value});
  }
  return out;
}

// Writes "lexicon.bin" from `lexicon`, and the sentence's "bigram.bin" and "charlm.bin", into
// `folder`. False when a writer fails.
inline bool writeSentenceTables(const std::filesystem::path& folder,
                                std::vector<LexEntry> lexicon) {
  if (!tools::LexiconWriter::writeFile(folder / "lexicon.bin", std::move(lexicon))) return false;
  const auto words = pairs({{"今天", "天气", -1200},
                            {"天气", "很好", -1500},
                            {"很好", "我们", -2500},
                            {"我们", "一起", -1300},
                            {"一起", "去", -1400},
                            {"去", "吃饭", -1100},
                            {"天气", "很", -1600},
                            {"很", "好", -900}});
  if (!tools::writeNgramTable(folder / "bigram.bin", words)) return false;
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
  return tools::writeNgramTable(folder / "charlm.bin", chars).has_value();
}

// A temporary folder removed with everything in it at exit; `path` is empty when it could not be
// made.
struct TemporaryFolder {
  std::filesystem::path path;
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "torvik-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
};

}  // namespace torvik::bench
