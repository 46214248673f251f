#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IMECore/Candidates/CompositionResult.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Tests/QueryFixture.h"

namespace torvik {
namespace {

using test::blockWords;
using test::makeQueryEngine;
using test::plain;
using test::resultOf;
using test::TempFolder;
using test::textsOf;
using Kind = Candidate::Kind;
using Texts = std::vector<std::string>;

constexpr const char* kNames =
    "张伟\tzhang wei\t-1000\n"
    "章伟\tzhang wei\t-2000\n"
    "王芳\twang fang\t-7000\n"
    "张三丰\tzhang san feng\t-3000\n"
    "张\tzhang\t-1000\n"
    "张五\tzhang w\t-1000\n"
    "张伟明\tzhang wei ming\t-1000\n"
    "李一李一\tli yi li yi\t-1000\n"
    "欧阳修修修修\tou yang xiu xiu xiu xiu\t-1000\n";

// Whole-input words of `texts` for an input of `n` letters.
std::vector<Candidate> listOf(const Texts& texts, int64_t n) {
  std::vector<Candidate> out;
  for (const auto& t : texts) out.push_back(plain(t, n));
  return out;
}

TEST(InsertCommonName, PlacesTheBestNameAtItsPosition) {
  struct Case {
    const char* name;
    const char* raw;
    std::vector<Candidate> before;
    Texts expected;
    int64_t position = 2;
  };
  auto english = plain("zhangwei", 8, Kind::english);
  const Case cases[] = {
      {"two syllables", "zhangwei", listOf({"A", "B", "C", "D"}, 8), {"A", "B", "张伟", "C", "D"}},
      {"three syllables", "zhangsanfeng", listOf({"A", "B", "C"}, 12), {"A", "B", "张三丰", "C"}},
      {"empty list", "zhangwei", {}, {"张伟"}},
      {"short list", "zhangwei", listOf({"A"}, 8), {"A", "张伟"}},
      {"a lower entry of the reading is already near the top",
       "zhangwei",
       listOf({"A", "B", "章伟", "C"}, 8),
       {"A", "B", "章伟", "C"}},
      {"the same name deeper down moves up",
       "zhangwei",
       listOf({"A", "B", "C", "D", "E", "F", "张伟"}, 8),
       {"A", "B", "张伟", "C", "D", "E", "F"}},
      {"English first", "zhangwei", {english, plain("A", 8)}, {"zhangwei", "A"}},
      {"position beyond the list", "zhangwei", listOf({"A", "B"}, 8), {"A", "B", "张伟"}, 9},
      {"position zero", "zhangwei", listOf({"A", "B"}, 8), {"张伟", "A", "B"}, 0},
      {"name beyond a position of zero", "zhangwei", listOf({"A", "张伟"}, 8), {"张伟", "A"}, 0},
      {"negative position", "zhangwei", listOf({"A", "B"}, 8), {"A", "B"}, -1},
      {"capital letter", "Zhangwei", listOf({"A", "B"}, 8), {"A", "B"}},
      {"too short", "liu", listOf({"A"}, 3), {"A"}},
      {"one syllable", "zhang", listOf({"A"}, 5), {"A"}},
      {"four syllables", "liyiliyi", listOf({"A"}, 8), {"A"}},
      {"more than 16 letters", "ouyangxiuxiuxiuxiu", listOf({"A"}, 18), {"A"}},
      {"incomplete last syllable", "zhangw", listOf({"A"}, 6), {"A"}},
      {"score below the floor", "wangfang", listOf({"A", "B"}, 8), {"A", "B"}},
      {"no name of the reading", "xiaoming", listOf({"A", "B"}, 8), {"A", "B"}},
  };
  TempFolder folder;
  auto engine =
      makeQueryEngine(folder, {.entries = {{"你好", {"ni", "hao"}, -3000}}, .namesText = kNames});
  ASSERT_NE(engine, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine->tuning().namePosition = c.position;
    auto result = resultOf(c.before, "p");
    engine->insertCommonName(result, c.raw);
    EXPECT_EQ(textsOf(result.candidates), c.expected);
    EXPECT_EQ(result.preedit, "p");
  }
}

TEST(InsertCommonName, NewNameIsAWordOfTheWholeInputAndAMovedOneKeepsItsFields) {
  TempFolder folder;
  auto engine =
      makeQueryEngine(folder, {.entries = {{"你好", {"ni", "hao"}, -3000}}, .namesText = kNames});
  ASSERT_NE(engine, nullptr);
  auto result = resultOf(listOf({"A", "B"}, 8));
  engine->insertCommonName(result, "zhangwei");
  ASSERT_EQ(result.candidates.size(), 3u);
  EXPECT_EQ(result.candidates[2], Candidate("张伟", 8, {"zhang", "wei"}, Kind::word, 0));

  Candidate old("张伟", 8, {"zhang", "wei"}, Kind::sentence, 4321);
  old.comment = "注";
  result = resultOf(listOf({"A", "B", "C", "D", "E", "F"}, 8));
  result.candidates.push_back(old);
  engine->insertCommonName(result, "zhangwei");
  EXPECT_EQ(result.candidates[2], old);
}

TEST(InsertCommonName, FollowsTheScoreFloorAndBlocking) {
  TempFolder folder;
  auto engine =
      makeQueryEngine(folder, {.entries = {{"你好", {"ni", "hao"}, -3000}}, .namesText = kNames});
  ASSERT_NE(engine, nullptr);
  engine->tuning().nameMinScore = -7000;
  auto result = resultOf(listOf({"A", "B"}, 8));
  engine->insertCommonName(result, "wangfang");
  EXPECT_EQ(textsOf(result.candidates), (Texts{"A", "B", "王芳"}));

  blockWords(*engine, {"张伟"});
  result = resultOf(listOf({"A", "B"}, 8));
  engine->insertCommonName(result, "zhangwei");
  EXPECT_EQ(textsOf(result.candidates), (Texts{"A", "B"}));
}

TEST(InsertCommonName, DoesNothingWithoutANameTable) {
  TempFolder folder;
  auto engine = makeQueryEngine(folder, {.entries = {{"你好", {"ni", "hao"}, -3000}}});
  ASSERT_NE(engine, nullptr);
  auto result = resultOf(listOf({"A", "B"}, 8));
  engine->insertCommonName(result, "zhangwei");
  EXPECT_EQ(textsOf(result.candidates), (Texts{"A", "B"}));
}

}  // namespace
}  // namespace torvik
