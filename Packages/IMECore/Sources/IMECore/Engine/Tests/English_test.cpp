#include <gtest/gtest.h>

#include <optional>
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
using test::QueryData;
using test::resultOf;
using test::TempFolder;
using test::textsOf;
using Kind = Candidate::Kind;
using Texts = std::vector<std::string>;

QueryData englishData() {
  return {.entries = {{"你好", {"ni", "hao"}, -3000}},
          .englishWords = {"hang", "hello", "Hello", "hi", "media", "banana", "amen", "pin", "ivy",
                           "Paris", "hotel", "best", "friend", "cat"},
          .rankedWords = {"best", "friend", "hello"}};
}

// Whole-input candidates of `texts` (kind word) for an input of `n` letters.
std::vector<Candidate> listOf(const Texts& texts, int64_t n) {
  std::vector<Candidate> out;
  for (const auto& t : texts) out.push_back(plain(t, n));
  return out;
}

TEST(PromoteExactEnglish, PutsTheEnglishReadingFirst) {
  struct Case {
    const char* name;
    const char* raw;
    std::vector<Candidate> before;
    Texts expected;
    std::string preedit;  // "" keeps the preedit "p"
  };
  auto correction = plain("航", 4);
  correction.comment = "纠错";
  auto english = [](const char* text, int64_t n) { return plain(text, n, Kind::english); };
  const Case cases[] = {
      {"acronym", "ok", {plain("哦咯", 2), plain("OK", 2, Kind::symbol)}, {"OK", "哦咯"}, ""},
      {"two-letter acronym", "pk", {plain("破开", 2)}, {"PK", "破开"}, ""},
      {"acronym shown in lower case", "app", {plain("A", 3)}, {"app", "A"}, ""},
      {"capitals skip the acronyms and are too short", "Ok", {plain("哦咯", 2)}, {"哦咯"}, ""},
      {"apostrophe", "hel'lo", {plain("A", 5)}, {"A"}, ""},
      {"digit", "hello1", {plain("A", 6)}, {"A"}, ""},
      {"non-ASCII letter", "héllo", {plain("A", 5)}, {"A"}, ""},
      {"two-letter word", "hi", {plain("嗨", 2)}, {"嗨"}, ""},
      {"complete pinyin that is a word", "hang", {plain("行", 4)}, {"行"}, ""},
      {"complete pinyin with a bare first vowel", "amen", {plain("阿门", 4)}, {"阿门"}, ""},
      {"three letters that are all syllables", "pin", {correction}, {"航"}, ""},
      {"three letters that are syllable starts", "cat", {correction}, {"航"}, ""},
      // Complete pinyin still reads as English when the query had to correct it.
      {"corrected top candidate", "hang", {correction}, {"hang", "航"}, "hang"},
      {"corrected by its reading",
       "hang",
       {Candidate("哈", 4, {"hong"}, Kind::word, 0)},
       {"hang", "哈"},
       "hang"},
      {"bare vowel inside", "banana", {plain("办案", 6)}, {"banana", "办案"}, "banana"},
      {"three letters beyond pinyin", "ivy", {plain("A", 3)}, {"ivy", "A"}, "ivy"},
      {"an English candidate moves up",
       "hello",
       {plain("A", 5), plain("B", 5), english("hello", 5)},
       {"hello", "A", "B"},
       "hello"},
      {"lower case prefers another capitalisation",
       "paris",
       {plain("A", 5), english("paris", 5), english("Paris", 5)},
       {"Paris", "A", "paris"},
       "paris"},
      {"capitals take the first English form",
       "Hello",
       {plain("A", 5), english("hello", 5), english("Hello", 5)},
       {"hello", "A", "Hello"},
       "Hello"},
      {"a missing English word is made",
       "hotel",
       {plain("A", 5), plain("hotel", 5, Kind::raw)},
       {"hotel", "A"},
       "hotel"},
      {"phrase completion",
       "thankyou",
       {plain("A", 8), plain("B", 8), plain("thankyou", 8)},
       {"thank you", "A", "thankyou", "B"},
       "thankyou"},
      {"phrase in capitals",
       "Thankyou",
       {plain("A", 8)},
       {"Thank you", "A", "Thankyou"},
       "Thankyou"},
      {"run-together words", "bestfriend", {}, {"best friend", "bestfriend"}, "bestfriend"},
      {"letters that are nothing English", "zzzzz", {plain("A", 5)}, {"A"}, ""},
  };
  TempFolder folder;
  auto engine = makeQueryEngine(folder, englishData());
  ASSERT_NE(engine, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = resultOf(c.before, "p");
    result.bestScore = -7;
    engine->promoteExactEnglish(result, c.raw);
    EXPECT_EQ(textsOf(result.candidates), c.expected);
    EXPECT_EQ(result.preedit, c.preedit.empty() ? "p" : c.preedit);
    EXPECT_EQ(result.bestScore, -7);
    for (const auto& candidate : result.candidates) {
      if (candidate.kind != Kind::english) continue;
      EXPECT_EQ(candidate.consumed, static_cast<int64_t>(std::string_view(c.raw).size()));
    }
  }
}

TEST(PromoteExactEnglish, MadeCandidatesAreEnglishOfTheWholeInput) {
  TempFolder folder;
  auto engine = makeQueryEngine(folder, englishData());
  ASSERT_NE(engine, nullptr);
  auto result = resultOf(listOf({"哦咯"}, 2));
  engine->promoteExactEnglish(result, "ok");
  EXPECT_EQ(result.candidates.front(), plain("OK", 2, Kind::english));
}

TEST(PromoteExactEnglish, DoesNothingWhenSwitchedOffOrBlocked) {
  TempFolder folder;
  auto engine = makeQueryEngine(folder, englishData());
  ASSERT_NE(engine, nullptr);
  engine->tuning().englishMixEnabled = false;
  for (const char* raw : {"ok", "banana", "thankyou"}) {
    SCOPED_TRACE(raw);
    auto result = resultOf(listOf({"A"}, 2), "p");
    engine->promoteExactEnglish(result, raw);
    EXPECT_EQ(textsOf(result.candidates), Texts{"A"});
    EXPECT_EQ(result.preedit, "p");
  }
  engine->tuning().englishMixEnabled = true;
  blockWords(*engine, {"OK", "thank you"});
  for (const char* raw : {"ok", "thankyou"}) {
    SCOPED_TRACE(raw);
    auto result = resultOf(listOf({"A"}, 2), "p");
    engine->promoteExactEnglish(result, raw);
    EXPECT_EQ(textsOf(result.candidates), Texts{"A"});
  }
}

TEST(CommonAcronyms, MapLowerCaseKeysToTheirDisplay) {
  const auto& acronyms = PinyinEngine::commonAcronyms();
  EXPECT_EQ(acronyms.size(), 22u);
  for (const auto& [key, display] : acronyms) {
    SCOPED_TRACE(key);
    EXPECT_EQ(text::asciiLowercased(display), key);
  }
}

}  // namespace
}  // namespace torvik
