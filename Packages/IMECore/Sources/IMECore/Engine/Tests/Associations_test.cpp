#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "IMECore/Auxiliary/FollowTable.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Tests/EngineFixture.h"
#include "IMECore/Engine/Tests/EngineTestModels.h"
#include "IMECore/Engine/Tests/QueryFixture.h"
#include "IMECore/Text/Text.h"
#include "IMECore/UserLexicon/UserLexicon.h"
#include "tools/tables/TableWriter.h"

namespace torvik {
namespace {

using test::addUserWord;
using test::blockWords;
using test::makeEngine;
using test::TempFolder;
using test::textsOf;
using Scored = std::vector<std::pair<std::string, int64_t>>;
using Texts = std::vector<std::string>;

// Completions of 今天 and of 天 in every shape the lexicon step must accept or skip.
std::vector<LexEntry> lexiconEntries() {
  return {
      {"今天", {"jin", "tian"}, -2000},
      {"今天的", {"jin", "tian", "de"}, -3000},
      {"今天天气", {"jin", "tian", "tian", "qi"}, -4000},
      {"今天下午", {"jin", "tian", "xia", "wu"}, -3000},
      {"今天晚上好", {"jin", "tian", "wan", "shang", "hao"}, -3000},
      {"天", {"tian"}, -2000},
      {"天空", {"tian", "kong"}, -5000},
      {"天安门", {"tian", "an", "men"}, -6000},
      {"天安门广", {"tian", "an", "men", "guang"}, -3000},
      {"天a", {"tian", "a"}, -3000},
      {"天。", {"tian"}, -3000},
      {"是今天吧", {"shi", "jin", "tian", "ba"}, -3000},
      {"就是今天呢", {"jiu", "shi", "jin", "tian", "ne"}, -1000},
  };
}

Scored scored(const std::vector<Candidate>& candidates) {
  Scored out;
  for (const auto& c : candidates) out.emplace_back(c.text, c.score);
  return out;
}

void writeFollow(const TempFolder& folder, PinyinEngine& engine,
                 std::vector<tools::FollowRow> rows) {
  const auto path = folder / "follow.tsv";
  auto written = tools::writeFollowTable(path, rows);
  ASSERT_TRUE(written) << written.error();
  test::setModel(engine, &ConversionModels::follow, FollowTable::open(path));
  ASSERT_NE(engine.models()->follow, nullptr);
}

// What "今天" gives with an empty user lexicon, no follow table and lexiconEntries().
const Scored kToday = {
    {"天气", 80000},   {"晚上", 79500}, {"下午", 79000}, {"有空吗", 78500},
    {"太累了", 78000}, {"的", 25000},   {"空", 7000},    {"安门", 6000},
};

TEST(Associations, TodayGivesTheChatRowThenLexiconCompletions) {
  TempFolder folder;
  auto engine = makeEngine(folder, lexiconEntries());
  ASSERT_NE(engine, nullptr);
  const auto result = engine->associations("今天", 30);
  EXPECT_EQ(scored(result), kToday);
  for (const auto& c : result) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.kind, Candidate::Kind::association);
    EXPECT_EQ(c.consumed, 0);
    EXPECT_TRUE(c.syllables.empty());
    EXPECT_EQ(c.comment, std::nullopt);
    EXPECT_TRUE(c.rawConsumed.empty());
  }
}

TEST(Associations, EverySourceHasItsBandAndTheBestScoreWins) {
  struct Case {
    const char* name;
    std::function<void(const TempFolder&, PinyinEngine&)> setUp;
    Scored expected;
  };
  const Case cases[] = {
      {"learned followers of every suffix length",
       [](const TempFolder&, PinyinEngine& engine) {
         engine.user().learnBigram("今天", "天气");
         engine.user().learnBigram("今天", "天气");
         engine.user().learnBigram("天", "好");
       },
       {{"天气", 103000},
        {"好", 101500},
        {"晚上", 79500},
        {"下午", 79000},
        {"有空吗", 78500},
        {"太累了", 78000},
        {"的", 25000},
        {"空", 7000},
        {"安门", 6000}}},
      {"the rest of the user's longer words",
       [](const TempFolder&, PinyinEngine& engine) {
         addUserWord(engine, "今天见", "jin tian jian", 3);
         addUserWord(engine, "天啊", "tian a", 1);
       },
       {{"见", 94600},
        {"啊", 91800},
        {"天气", 80000},
        {"晚上", 79500},
        {"下午", 79000},
        {"有空吗", 78500},
        {"太累了", 78000},
        {"的", 25000},
        {"空", 7000},
        {"安门", 6000}}},
      {"a huge count stops at the top score",
       [](const TempFolder&, PinyinEngine& engine) {
         addUserWord(engine, "今天见", "jin tian jian", std::numeric_limits<int64_t>::max());
       },
       {{"见", std::numeric_limits<int64_t>::max()},
        {"天气", 80000},
        {"晚上", 79500},
        {"下午", 79000},
        {"有空吗", 78500},
        {"太累了", 78000},
        {"的", 25000},
        {"空", 7000},
        {"安门", 6000}}},
      {"follow table at two characters drops single-character completions",
       [](const TempFolder& folder, PinyinEngine& engine) {
         writeFollow(folder, engine, {{"今天", {"开心", "天气"}}, {"天", {"亮"}}});
       },
       {{"天气", 80000},
        {"晚上", 79500},
        {"下午", 79000},
        {"有空吗", 78500},
        {"太累了", 78000},
        {"开心", 56000},
        {"的", 25000}}},
      {"follow table at one character keeps them",
       [](const TempFolder& folder, PinyinEngine& engine) {
         writeFollow(folder, engine, {{"天", {"亮", "晴"}}});
       },
       {{"天气", 80000},
        {"晚上", 79500},
        {"下午", 79000},
        {"有空吗", 78500},
        {"太累了", 78000},
        {"亮", 53000},
        {"晴", 52600},
        {"的", 25000},
        {"空", 7000},
        {"安门", 6000}}},
      {"blocked words are never offered, whichever source names them",
       [](const TempFolder& folder, PinyinEngine& engine) {
         engine.user().learnBigram("今天", "晚上");
         engine.user().learnBigram("今天", "开心");
         engine.user().block("晚上");
         writeFollow(folder, engine, {{"天", {"空"}}});
         blockWords(engine, {"下午", "空", "开心"});
       },
       {{"天气", 80000}, {"有空吗", 78500}, {"太累了", 78000}, {"的", 25000}, {"安门", 6000}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    auto engine = makeEngine(folder, lexiconEntries());
    ASSERT_NE(engine, nullptr);
    c.setUp(folder, *engine);
    EXPECT_EQ(scored(engine->associations("今天", 30)), c.expected);
  }
}

TEST(Associations, ContextComesFromTheHanEndOfTheText) {
  struct Case {
    const char* after;
    Texts expected;
  };
  const Texts hello = {"啊", "呀", "吗", "请问", "我是", "在吗"};
  Texts todayTexts;
  for (const auto& [word, score] : kToday) todayTexts.push_back(word);
  const Case cases[] = {
      {"", {}},
      {"hello", {}},
      {"123 ok", {}},
      {"你好", hello},
      {"你好a", hello},
      {"你好\uFF0C", {}},
      {"你好。", {}},
      {"你好 ", {}},
      {"你好\n", {}},
      {"你好!", {}},
      {"你好\u3000", {}},
      {"我们今天", todayTexts},
      {"Hi 今天", todayTexts},
      {"在吗", {"\uFF1F", "有空吗"}},
      {"天", {"空", "安门"}},
      {"就是今天", {"天气", "晚上", "下午", "有空吗", "太累了", "吧", "的", "空", "安门"}},
  };
  TempFolder folder;
  auto engine = makeEngine(folder, lexiconEntries());
  ASSERT_NE(engine, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after);
    EXPECT_EQ(textsOf(engine->associations(c.after, 30)), c.expected);
  }
}

TEST(Associations, SingleCharacterCompletionsCarryTheReduction) {
  TempFolder folder;
  auto engine = makeEngine(folder, lexiconEntries());
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(scored(engine->associations("天", 30)), (Scored{{"空", 7000}, {"安门", 6000}}));
  EXPECT_EQ(scored(engine->associations("就是今天", 30)).at(5),
            (std::pair<std::string, int64_t>{"吧", 29000}));
}

TEST(Associations, LimitCutsTheRankedList) {
  struct Case {
    int64_t limit;
    size_t count;
  };
  const Case cases[] = {{-1, 0}, {0, 0}, {1, 1}, {3, 3}, {8, 8}, {1000, 8}};
  TempFolder folder;
  auto engine = makeEngine(folder, lexiconEntries());
  ASSERT_NE(engine, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    const auto result = scored(engine->associations("今天", c.limit));
    EXPECT_EQ(result, Scored(kToday.begin(), kToday.begin() + static_cast<ptrdiff_t>(c.count)));
  }
}

TEST(Associations, ReadsAtMostThreeThousandLexiconWordsPerSuffix) {
  // 3001 words 天X in index order; only the last one, past the bound, is heavy.
  std::vector<LexEntry> entries;
  for (char32_t i = 0; i <= 3000; ++i) {
    std::string word = "天";
    text::appendUtf8(word, U'\u4E00' + i);
    entries.push_back({word, {"tian", "yi"}, i == 3000 ? int16_t{-1000} : int16_t{-5000}});
  }
  TempFolder folder;
  auto engine = makeEngine(folder, std::move(entries));
  ASSERT_NE(engine, nullptr);
  const auto result = engine->associations("天", 5000);
  ASSERT_EQ(result.size(), 3000u);
  std::string first, last, beyond;
  text::appendUtf8(first, U'\u4E00');
  text::appendUtf8(last, U'\u4E00' + 2999);
  text::appendUtf8(beyond, U'\u4E00' + 3000);
  // Equal scores keep the order in which the lexicon offered them.
  EXPECT_EQ(result.front().text, first);
  EXPECT_EQ(result.back().text, last);
  for (const auto& c : result) EXPECT_NE(c.text, beyond);
}

}  // namespace
}  // namespace torvik
