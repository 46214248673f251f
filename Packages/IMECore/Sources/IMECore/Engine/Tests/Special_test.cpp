#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Tests/QueryFixture.h"
#include "IMECore/Pinyin/Pinyin.h"

namespace torvik {
namespace {

using test::lettersOf;
using test::textsOf;
using Texts = std::vector<std::string>;

// 2024-05-03 09:05 in UTC+8, a Friday (01:05 UTC).
constexpr double kFridayMorning = 1714698300;
// 2024-05-05 12:00 in UTC+8, a Sunday.
constexpr double kSundayNoon = 1714881600;

TEST(SpecialCandidates, WritesDateTimeAndWeekdayOfTheMomentInTheZone) {
  struct Case {
    const char* key;
    double now;
    const char* zone;
    Texts expected;
  };
  const Case cases[] = {
      {"rq", kFridayMorning, "Asia/Shanghai", {"2024年5月3日", "2024-05-03", "5月3日"}},
      {"riqi", kFridayMorning, "+08:00", {"2024年5月3日", "2024-05-03", "5月3日"}},
      {"sj", kFridayMorning, "Asia/Shanghai", {"09:05", "2024-05-03 09:05"}},
      {"shijian", kFridayMorning, "UTC", {"01:05", "2024-05-03 01:05"}},
      // The same moment is still Thursday evening in New York.
      {"sj", kFridayMorning, "America/New_York", {"21:05", "2024-05-02 21:05"}},
      {"rq", kFridayMorning, "UTC-5", {"2024年5月2日", "2024-05-02", "5月2日"}},
      {"xq", kFridayMorning, "GMT+08:00", {"星期五"}},
      {"xingqi", kSundayNoon, "Asia/Shanghai", {"星期日"}},
      {"xq", kSundayNoon, "Unknown/Nowhere", {"星期日"}},  // counts as UTC: 04:00 on Sunday
      {"sj", 1735689540, "UTC", {"23:59", "2024-12-31 23:59"}},
      {"RQ", kFridayMorning, "UTC", {}},
      {"rqa", kFridayMorning, "UTC", {}},
      {"r", kFridayMorning, "UTC", {}},
      {"", kFridayMorning, "UTC", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " in " + c.zone);
    const auto candidates = PinyinEngine::specialCandidates(c.key, 7, c.now, c.zone);
    EXPECT_EQ(textsOf(candidates), c.expected);
    for (const auto& candidate : candidates) {
      EXPECT_EQ(candidate.kind, Candidate::Kind::symbol);
      EXPECT_EQ(candidate.consumed, 7);
      EXPECT_TRUE(candidate.syllables.empty());
      EXPECT_EQ(candidate.score, 0);
      EXPECT_EQ(candidate.comment, std::nullopt);
      EXPECT_TRUE(candidate.rawConsumed.empty());
    }
  }
}

TEST(SpecialCandidates, GivesNothingForAMomentNoCalendarHolds) {
  const double moments[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), 1e300, -1e300};
  for (const double now : moments) {
    SCOPED_TRACE(now);
    EXPECT_TRUE(PinyinEngine::specialCandidates("rq", 2, now, "UTC").empty());
  }
}

TEST(SpecialCandidates, UsesTheSystemClockWithoutAMoment) {
  const auto candidates = PinyinEngine::specialCandidates("xq", 2);
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_TRUE(candidates[0].text.starts_with("星期"));
}

TEST(Preedit, SplitsTypedLettersAlongTheBestPath) {
  struct Case {
    const char* name;
    const char* letters;
    std::vector<Edge> path;
    std::string expected;
  };
  auto edge = [](int64_t start, int64_t end, std::string word, std::vector<std::string> syls) {
    return Edge{.start = start, .end = end, .word = std::move(word), .syllables = std::move(syls)};
  };
  const Case cases[] = {
      {"syllables that spell the letters", "nihao", {edge(0, 5, "你好", {"ni", "hao"})}, "ni'hao"},
      {"two edges",
       "woaini",
       {edge(0, 2, "我", {"wo"}), edge(2, 6, "爱你", {"ai", "ni"})},
       "wo'ai'ni"},
      {"initials of two syllables", "nh", {edge(0, 2, "你好", {"ni", "hao"})}, "n'h"},
      // A typo edge reads "shi" for the typed "sho": the typed letters stay, cut by the tokens.
      {"typo edge shows typed letters",
       "womensho",
       {edge(0, 5, "我们", {"wo", "men"}), edge(5, 8, "是", {"shi"})},
       "wo'men'sho"},
      {"fuzzy edge over two tokens", "zongguo", {edge(0, 7, "中国", {"zhong", "guo"})}, "zong'guo"},
      {"bare letters cut by the tokens", "xyz", {edge(0, 3, "xyz", {})}, "x'y'z"},
      {"empty path", "nihao", {}, ""},
      {"edge past the letters is clamped", "ni", {edge(0, 9, "你", {"ni"})}, "ni"},
      {"reversed edge adds nothing",
       "nihao",
       {edge(3, 1, "?", {"x"}), edge(0, 5, "你好", {"ni", "hao"})},
       "ni'hao"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto letters = lettersOf(c.letters);
    const auto tokens = Pinyin::segment(letters);
    EXPECT_EQ(PinyinEngine::preedit(letters, c.path, tokens), c.expected);
  }
}

TEST(Preedit, KeepsAnEdgeWholeWhenTheTokensCrossIt) {
  // The segmentation cut "xian" as "xi'an" differently from the edge boundaries.
  const auto letters = lettersOf("xian");
  const std::vector<PinyinToken> tokens = {{"xi", 0, 2, true}, {"an", 2, 4, true}};
  const std::vector<Edge> path = {
      Edge{.start = 0, .end = 3, .word = "先", .syllables = {"xin"}},
      Edge{.start = 3, .end = 4, .word = "n", .syllables = {}},
  };
  EXPECT_EQ(PinyinEngine::preedit(letters, path, tokens), "xia'n");
}

}  // namespace
}  // namespace torvik
