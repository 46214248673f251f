#include "IMECore/Engine/PinyinEngine.h"

#include <gtest/gtest.h>

#include "IMECore/Auxiliary/PhraseGloss.h"
#include "IMECore/Cloud/BuiltinCloudFloor.h"
#include "IMECore/Cloud/CloudLexicon.h"
#include "IMECore/Lexicon/Lexicon.h"
#include "TestSupport/TempFolder.h"
#include "tools/lexicon/LexiconWriter.h"
#include "tools/tables/TableWriter.h"
#include "tools/wubi/WubiWriter.h"

namespace torvik {
namespace {

using test::TempFolder;

void writeLexicon(const std::filesystem::path& path) {
  auto written = tools::LexiconWriter::writeFile(path, {
                                                           {"你好", {"ni", "hao"}, -6000},
                                                           {"你", {"ni"}, -4000},
                                                           {"西安", {"xi", "an"}, -8000},
                                                       });
  ASSERT_TRUE(written) << written.error();
}

void writeText(const std::filesystem::path& path, std::string_view text) {
  auto written = tools::writeTextFile(path, text);
  ASSERT_TRUE(written) << written.error();
}

std::unique_ptr<PinyinEngine> loadFixture(const TempFolder& folder) {
  std::filesystem::create_directories(folder / "res");
  writeLexicon(folder / "res" / "lexicon.bin");
  return PinyinEngine::load(folder / "res", folder / "user" / "user_lexicon.json");
}

TEST(PinyinEngineLoad, LexiconIsTheOnlyRequiredFile) {
  TempFolder folder;
  const auto res = folder / "res";
  std::filesystem::create_directories(res);
  writeText(res / "emoji.tsv", "你好\t👋\n");
  writeText(res / "names.tsv", "张伟\tzhang wei\t-5000\n");
  EXPECT_EQ(PinyinEngine::load(res, std::nullopt), nullptr);

  writeLexicon(res / "lexicon.bin");
  auto engine = PinyinEngine::load(res, std::nullopt);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->lexicon().count(), 3);
  EXPECT_EQ(engine->models()->bigram, nullptr);
  EXPECT_EQ(engine->models()->charLM, nullptr);
  EXPECT_EQ(engine->models()->wordTri, nullptr);
  EXPECT_EQ(engine->models()->follow, nullptr);
  EXPECT_EQ(engine->models()->glossary, nullptr);
  EXPECT_EQ(engine->models()->nlm, nullptr);
  EXPECT_EQ(engine->models()->nlmBack, nullptr);
  EXPECT_EQ(engine->models()->wubi, nullptr);
  EXPECT_EQ(engine->models()->weTypeOrder, nullptr);
  EXPECT_EQ(engine->models()->weTypeT9Order, nullptr);
  EXPECT_EQ(engine->models()->builtinCloudFloor, nullptr);
  EXPECT_NE(engine->models()->nameTable, nullptr);
  EXPECT_EQ(engine->cloud(), nullptr);
  EXPECT_FALSE(engine->cloudDirectory());
  // Defaults the decoder's quality rests on.
  EXPECT_EQ(engine->tuning().wordPenalty, 1500);
  EXPECT_EQ(engine->tuning().t9OovPenalty, 4000);
  EXPECT_EQ(engine->tuning().abbrMix, std::nullopt);
  EXPECT_DOUBLE_EQ(engine->tuning().nlmBackWeight, 2.0);
  EXPECT_EQ(engine->searchLimits().beamWidth, 6);
  EXPECT_EQ(engine->searchLimits().t9EdgesPerSpan, 16);

  // An optional file, once present, is picked up by the next load.
  auto wubi = tools::WubiWriter::writeFile(res / "wubi86.bin", {{"khlg", "中国", 100}});
  ASSERT_TRUE(wubi) << wubi.error();
  EXPECT_NE(PinyinEngine::load(res, std::nullopt)->models()->wubi, nullptr);

  // Without a user lexicon there is no cloud folder to reload from.
  engine->reloadCloud();
  EXPECT_EQ(engine->cloud(), nullptr);
}

TEST(PinyinEngineLoad, FloorTableFallsBackToTheOlderName) {
  struct Case {
    const char* name;
    bool builtin;
    bool legacy;
    std::optional<int64_t> weightOfWeixin;
  };
  const Case cases[] = {
      {"both", true, true, -3000},
      {"legacy only", false, true, -4000},
      {"neither", false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const auto res = folder / "res";
    std::filesystem::create_directories(res);
    writeLexicon(res / "lexicon.bin");
    if (c.builtin) writeText(res / "builtin_cloud_floor.tsv", "微信\twei xin\t-3000\n");
    if (c.legacy) writeText(res / "vesko_floor.tsv", "微信\twei xin\t-4000\n");
    auto engine = PinyinEngine::load(res, std::nullopt);
    ASSERT_NE(engine, nullptr);
    if (!c.weightOfWeixin) {
      EXPECT_EQ(engine->models()->builtinCloudFloor, nullptr);
      continue;
    }
    ASSERT_NE(engine->models()->builtinCloudFloor, nullptr);
    EXPECT_EQ(engine->models()->builtinCloudFloor->wordWeight("微信"), c.weightOfWeixin);
  }
}

TEST(PinyinEngineLoad, CloudPackIsReadBesideTheUserLexicon) {
  TempFolder folder;
  const auto packFolder = folder / "user" / "CloudLexicon";
  auto installed = tools::writeCloudPackFolder(
      packFolder, tools::cloudPackText(7, std::vector<std::string>{"W\t抖音\tdou yin\t-5000",
                                                                   "B\t坏词", "P\t抖音\tDouyin"}));
  ASSERT_TRUE(installed) << installed.error();

  auto engine = loadFixture(folder);
  ASSERT_NE(engine, nullptr);
  ASSERT_TRUE(engine->cloudDirectory());
  EXPECT_EQ(*engine->cloudDirectory(), packFolder);
  ASSERT_NE(engine->cloud(), nullptr);
  EXPECT_EQ(engine->cloud()->version(), 7);
  EXPECT_EQ(engine->cloudVersion(), 7);
  EXPECT_NE(PhraseGloss::cloudTable(), nullptr);
  EXPECT_TRUE(engine->isSystemWord("抖音", {"dou", "yin"}));
  EXPECT_TRUE(engine->isBlocked("坏词"));

  engine->caches().exactCache["nihao#160"] = {};
  engine->setCloud(nullptr);
  EXPECT_EQ(engine->cloud(), nullptr);
  EXPECT_EQ(engine->cloudVersion(), 0);
  EXPECT_EQ(PhraseGloss::cloudTable(), nullptr);
  EXPECT_TRUE(engine->caches().exactCache.empty());
  EXPECT_FALSE(engine->isSystemWord("抖音", {"dou", "yin"}));
  EXPECT_FALSE(engine->isBlocked("坏词"));

  engine->reloadCloud();
  EXPECT_NE(engine->cloud(), nullptr);
  EXPECT_EQ(engine->cloudVersion(), 7);
}

TEST(PinyinEngine, SystemWordNeedsTheSameReading) {
  TempFolder folder;
  auto engine = loadFixture(folder);
  ASSERT_NE(engine, nullptr);
  EXPECT_TRUE(engine->isSystemWord("你好", {"ni", "hao"}));
  EXPECT_FALSE(engine->isSystemWord("你好", {"ni", "hai"}));
  EXPECT_FALSE(engine->isSystemWord("你们", {"ni", "men"}));
  EXPECT_FALSE(engine->isBlocked("你好"));
}

TEST(PinyinEngine, CleanTable) {
  struct Case {
    std::string raw;
    std::vector<std::string> letters;
    std::set<int64_t> forced;
  };
  const Case cases[] = {
      {"nv'er", {"n", "v", "e", "r"}, {2}},
      {"lve", {"l", "u", "e"}, {}},
      {"nve", {"n", "u", "e"}, {}},
      {"jvan", {"j", "u", "a", "n"}, {}},
      {"'ni''hao", {"n", "i", "h", "a", "o"}, {2}},
      {"LVE", {"l", "v", "e"}, {}},
      {"Ni Hao!", {"n", "i", "h", "a", "o"}, {}},
      {"a1", {"a", "1"}, {}},
      {"xi'", {"x", "i"}, {2}},
      {"", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    const auto cleaned = PinyinEngine::clean(c.raw);
    EXPECT_EQ(cleaned.letters, c.letters);
    EXPECT_EQ(cleaned.forced, c.forced);
  }
}

TEST(PinyinEngine, DropUnitsTable) {
  struct Case {
    std::string raw;
    int64_t count;
    std::string rest;
  };
  const Case cases[] = {
      {"xi'an", 2, "an"}, {"xi'an", 3, "n"}, {"'ab", 0, "ab"}, {"ab", -1, "ab"},
      {"ab", 5, ""},      {"", 2, ""},       {"a''b", 1, "b"}, {"''", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw + "/" + std::to_string(c.count));
    EXPECT_EQ(PinyinEngine::dropUnits(c.raw, c.count), c.rest);
  }
}

class PinyinEngineCaches : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = loadFixture(folder_);
    ASSERT_NE(engine_, nullptr);
  }
  static void fill(std::unordered_map<std::string, std::vector<PinyinEngine::Hit>>& cache,
                   size_t n) {
    for (size_t i = 0; i < n; ++i) cache["k" + std::to_string(i) + "#1"] = {};
  }

  TempFolder folder_;
  std::unique_ptr<PinyinEngine> engine_;
};

TEST_F(PinyinEngineCaches, TrimEmptiesOnlyCachesAboveTheirBound) {
  struct Case {
    std::unordered_map<std::string, std::vector<PinyinEngine::Hit>> EngineCaches::*cache;
    size_t limit;
  };
  const Case cases[] = {
      {&EngineCaches::exactCache, 1200},    {&EngineCaches::abbrCache, 600},
      {&EngineCaches::typoCache, 3000},     {&EngineCaches::typoWordCache, 6000},
      {&EngineCaches::tailTypoCache, 3000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    auto& cache = engine_->caches().*c.cache;
    fill(cache, c.limit);
    engine_->trimCache();
    EXPECT_EQ(cache.size(), c.limit);
    cache["one-more#1"] = {};
    engine_->trimCache();
    EXPECT_TRUE(cache.empty());
  }
}

TEST(CharGramScores, FindsEveryStoredKeyAcrossGrowthAndNothingElse) {
  EngineCaches::CharGramScores scores;
  EXPECT_EQ(scores.find({1, 2, 3, 4}), nullptr);
  // Keys that differ in one field only, enough to grow the table several times.
  for (uint32_t i = 0; i < 5000; ++i) scores.insert({i % 7, 0, i, 0xFFFFFFFF}, -int64_t{i});
  EXPECT_EQ(scores.size(), 5000u);
  for (uint32_t i = 0; i < 5000; ++i) {
    const int64_t* found = scores.find({i % 7, 0, i, 0xFFFFFFFF});
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(*found, -int64_t{i});
  }
  EXPECT_EQ(scores.find({1, 0, 0, 0xFFFFFFFF}), nullptr);
  EXPECT_EQ(scores.find({0, 0, 5000, 0xFFFFFFFF}), nullptr);
  scores.clear();
  EXPECT_EQ(scores.size(), 0u);
  EXPECT_EQ(scores.find({0, 0, 0, 0xFFFFFFFF}), nullptr);
}

TEST(ReadingScores, FindsEachWordAndReadingAcrossGrowthAndNothingElse) {
  EngineCaches::ReadingScores scores;
  const auto at = [&](std::string_view word, const std::vector<std::string>& syllables) {
    return scores.find(EngineCaches::ReadingScores::hash(word, syllables), word, syllables);
  };
  const auto put = [&](std::string_view word, const std::vector<std::string>& syllables,
                       std::optional<int64_t> value) {
    scores.insert(EngineCaches::ReadingScores::hash(word, syllables), word, syllables, value);
  };
  EXPECT_EQ(at("你好", {"ni", "hao"}), nullptr);
  for (int64_t i = 0; i < 3000; ++i) {
    put("w" + std::to_string(i), {"a", std::to_string(i)}, i % 3 == 0 ? std::nullopt : std::optional(-i));
  }
  put("你好", {"ni", "hao"}, -7);
  EXPECT_EQ(scores.size(), 3001u);
  for (int64_t i = 0; i < 3000; ++i) {
    const auto* found = at("w" + std::to_string(i), {"a", std::to_string(i)});
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(*found, i % 3 == 0 ? std::nullopt : std::optional(-i)) << i;
  }
  // The reading is the syllables written together, as the weights are looked up.
  ASSERT_NE(at("你好", {"nihao"}), nullptr);
  EXPECT_EQ(*at("你好", {"nihao"}), -7);
  struct Case {
    std::string word;
    std::vector<std::string> syllables;
  };
  const Case absent[] = {{"你好", {"ni"}}, {"你好", {"ni", "ha"}}, {"你", {"ni", "hao"}},
                         {"你好\tni", {"hao"}}, {"w1", {"a"}}, {"w1", {"a", "2"}}, {"", {}}};
  for (const auto& c : absent) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(at(c.word, c.syllables), nullptr);
  }
  scores.clear();
  EXPECT_EQ(scores.size(), 0u);
  EXPECT_EQ(at("你好", {"ni", "hao"}), nullptr);
}

TEST_F(PinyinEngineCaches, ClearKeepsTheNineKeyAndShareCaches) {
  engine_->caches().exactCache["nihao#160"] = {};
  engine_->caches().abbrCache["n'h#4"] = {};
  engine_->caches().shareCache["你好|nihao"] = 1;
  engine_->caches().t9SyllabicCache["64"] = true;
  engine_->caches().leadMemos["x"] = nullptr;
  engine_->caches().charScoreMemo.scores.insert({1, 2, 3, 4}, -100);
  const std::vector<std::string> nihao = {"ni", "hao"};
  engine_->caches().readingWeightMemo.weights.insert(
      EngineCaches::ReadingScores::hash("你好", nihao), "你好", nihao, -100);
  engine_->clearCache();
  EXPECT_TRUE(engine_->caches().exactCache.empty());
  EXPECT_TRUE(engine_->caches().abbrCache.empty());
  EXPECT_TRUE(engine_->caches().leadMemos.empty());
  EXPECT_TRUE(engine_->caches().charScoreMemo.scores.size() == 0);
  EXPECT_EQ(engine_->caches().readingWeightMemo.weights.size(), 0u);
  EXPECT_EQ(engine_->caches().shareCache.size(), 1u);
  EXPECT_EQ(engine_->caches().t9SyllabicCache.size(), 1u);
}

TEST_F(PinyinEngineCaches, FuzzyChangeClearsButAnEqualValueDoesNot) {
  engine_->caches().exactCache["nihao#160"] = {};
  engine_->setFuzzy(FuzzyOptions{});
  EXPECT_EQ(engine_->caches().exactCache.size(), 1u);
  engine_->setFuzzy(FuzzyOptions{FuzzyOptions::n_l});
  EXPECT_TRUE(engine_->caches().exactCache.empty());
  engine_->caches().exactCache["nihao#160"] = {};
  engine_->setFuzzy(FuzzyOptions{FuzzyOptions::n_l});
  EXPECT_EQ(engine_->caches().exactCache.size(), 1u);
}

TEST_F(PinyinEngineCaches, LearningInvalidatesOnlyWhatTheWordCouldChange) {
  auto& e = *engine_;
  auto keys = [](const auto& cache) {
    std::set<std::string> out;
    for (const auto& [k, v] : cache) out.insert(k);
    return out;
  };
  e.caches().exactCache = {
      {"nihao#160", {}},        {"nihao#12", {}},         {"nihaoma#160", {}},      {"nohash", {}},
      {"t9|94|true|12|[]", {}}, {"t9|95|true|12|[]", {}}, {"t9|xi|false|12|[]", {}}};
  e.caches().abbrCache = {
      {"n'h#4", {}}, {"n'h'm#4", {}}, {"''#4", {}}, {"n#1", {}}, {"nohash", {}}};
  e.caches().typoCache = {{"abcde", {}}, {"ab", {}}};
  e.caches().typoWordCache = {
      {"abcd", {}}, {"abcde", {}}, {"abcdef", {}}, {"abc", {}}, {"abcdefg", {}}};
  e.caches().tailTypoCache = {{"abcd", {}}, {"abc", {}}, {"abcdefg", {}}};
  e.caches().leadMemos["x"] = nullptr;

  // Items without a reading change nothing, not even the memos.
  e.invalidateCaches({{"🙂", {}}});
  EXPECT_EQ(e.caches().exactCache.size(), 7u);
  EXPECT_EQ(e.caches().leadMemos.size(), 1u);

  // 你好 (nihao, digits 64426) and 嘻 (xi, digits 94).
  e.invalidateCaches({{"你好", {"ni", "hao"}}, {"嘻", {"xi"}}});
  EXPECT_TRUE(e.caches().leadMemos.empty());
  EXPECT_EQ(keys(e.caches().exactCache),
            (std::set<std::string>{"nihaoma#160", "t9|95|true|12|[]"}));
  // "''" has three empty parts; two-part and one-part keys match the learned counts.
  EXPECT_EQ(keys(e.caches().abbrCache), (std::set<std::string>{"n'h'm#4", "''#4"}));
  // Single-syllable code length 2: typo keys of length 1..3 go.
  EXPECT_EQ(keys(e.caches().typoCache), (std::set<std::string>{"abcde"}));
  // Multi-syllable code length 5: typo word keys of length 4..6 go.
  EXPECT_EQ(keys(e.caches().typoWordCache), (std::set<std::string>{"abc", "abcdefg"}));
  // Tail keys within one of 2 or 5.
  EXPECT_EQ(keys(e.caches().tailTypoCache), (std::set<std::string>{"abcdefg"}));
}

}  // namespace
}  // namespace torvik
