#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "IMECore/Candidates/Candidate.h"
#include "IMECore/Candidates/CandidateJSON.h"
#include "IMECore/Candidates/CompositionResult.h"
#include "IMECore/Candidates/Edge.h"

namespace torvik {
namespace {

using Kind = Candidate::Kind;

Candidate withPick(Candidate c, std::optional<std::string> comment, std::string rawConsumed) {
  c.comment = std::move(comment);
  c.rawConsumed = std::move(rawConsumed);
  return c;
}

TEST(Candidate, LearnableNeedsAWordOrSentenceWithOneSyllablePerCharacter) {
  struct Case {
    const char* name;
    Candidate candidate;
    bool learnable;
  };
  const Case cases[] = {
      {"word with two syllables", {"你好", 5, {"ni", "hao"}, Kind::word, 0}, true},
      {"word with one syllable too few", {"你好", 2, {"ni"}, Kind::word, 0}, false},
      {"word with one syllable too many", {"你好", 5, {"ni", "hao", "a"}, Kind::word, 0}, false},
      {"sentence", {"我们走", 8, {"wo", "men", "zou"}, Kind::sentence, 0}, true},
      {"english without syllables", {"hello", 5, {}, Kind::english, 0}, false},
      {"word without syllables", {"你", 2, {}, Kind::word, 0}, false},
      {"empty word without syllables", {"", 0, {}, Kind::word, 0}, false},
      {"association with a reading", {"你好", 5, {"ni", "hao"}, Kind::association, 0}, false},
      {"emoji with a reading", {"😀", 5, {"xiao"}, Kind::emoji, 0}, false},
      {"raw with a reading", {"ni", 2, {"ni"}, Kind::raw, 0}, false},
      {"symbol with a reading", {"。", 1, {"ju"}, Kind::symbol, 0}, false},
      // A thumbs-up with a skin tone is two scalars but one character.
      {"skin-tone emoji counts once", {"👍🏽好", 3, {"zan", "hao"}, Kind::word, 0}, true},
      {"skin-tone emoji is not two", {"👍🏽", 3, {"zan", "zan"}, Kind::word, 0}, false},
      // e + combining acute is one character.
      {"combining mark counts once", {"e\u0301", 1, {"e"}, Kind::word, 0}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.candidate.learnable(), c.learnable);
  }
}

TEST(Candidate, FiveFieldInitialisationLeavesCommentAbsentAndRawConsumedEmpty) {
  const Candidate c{"你好", 5, {"ni", "hao"}, Kind::word, 42};
  EXPECT_FALSE(c.comment.has_value());
  EXPECT_EQ(c.rawConsumed, "");

  const auto text = candidateToJSONText(c);
  ASSERT_TRUE(text.has_value());
  const auto object = nlohmann::json::parse(*text);
  EXPECT_FALSE(object.contains("comment"));
  ASSERT_TRUE(object.contains("rawConsumed"));
  EXPECT_EQ(object["rawConsumed"], "");
  EXPECT_EQ(object["kind"], "word");
  EXPECT_EQ(text->find('\n'), std::string::npos);
}

TEST(Candidate, KindRawValuesGoBothWaysAndAreCaseSensitive) {
  const std::pair<Kind, const char*> all[] = {
      {Kind::sentence, "sentence"}, {Kind::word, "word"}, {Kind::emoji, "emoji"},
      {Kind::english, "english"},   {Kind::raw, "raw"},   {Kind::association, "association"},
      {Kind::symbol, "symbol"},
  };
  for (const auto& [kind, name] : all) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Candidate::kindRawValue(kind), name);
    EXPECT_EQ(Candidate::kindFromRawValue(name), kind);
  }
  for (const char* bad : {"Word", "WORD", "", "words", " word", "Sentence"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Candidate::kindFromRawValue(bad).has_value());
  }
  EXPECT_EQ(sizeof(Kind), 1u);
}

TEST(Candidate, EqualityAndHashCoverEveryField) {
  const Candidate base{"你好", 5, {"ni", "hao"}, Kind::word, 42};
  auto withRaw = base;
  withRaw.rawConsumed = "nihao";
  EXPECT_NE(base, withRaw);

  auto withEmptyComment = base;
  withEmptyComment.comment = "";
  EXPECT_NE(base, withEmptyComment);

  auto otherKind = base;
  otherKind.kind = Kind::sentence;
  EXPECT_NE(base, otherKind);

  // Moving a syllable boundary must not make two readings equal.
  auto split = base;
  split.syllables = {"nih", "ao"};
  EXPECT_NE(base, split);

  const auto copy = base;
  EXPECT_EQ(base, copy);
  EXPECT_EQ(std::hash<Candidate>{}(base), std::hash<Candidate>{}(copy));

  std::unordered_set<Candidate> set{base, copy, withRaw, withEmptyComment, otherKind, split};
  EXPECT_EQ(set.size(), 5u);
}

TEST(Candidate, JsonRoundTripKeepsEveryField) {
  const int64_t big = std::numeric_limits<int64_t>::max();
  const int64_t small = std::numeric_limits<int64_t>::min();
  Candidate corrected{"你号", 5, {"ni", "hao"}, Kind::word, -120};
  corrected.comment = "纠错";
  corrected.rawConsumed = "ni'hao";
  Candidate emptyComment{"", 0, {}, Kind::raw, 0};
  emptyComment.comment = "";
  const Candidate cases[] = {
      {"你好", 5, {"ni", "hao"}, Kind::word, 42},
      corrected,
      emptyComment,
      {"👍🏽", 3, {}, Kind::emoji, big},
      {"hello \"world\"\n\\", 5, {}, Kind::english, small},
      {"我们走吧", 11, {"wo", "men", "zou", "ba"}, Kind::sentence, 0},
      {"吧", 0, {"ba"}, Kind::association, 1},
      {"。", 1, {}, Kind::symbol, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto text = candidateToJSONText(c);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(candidateFromJSONText(*text), c);
    EXPECT_EQ(candidateFromJSON(candidateToJSON(c)), c);
  }
}

TEST(Candidate, JsonDecodingRejectsMalformedInput) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"missing rawConsumed",
       R"({"text":"你好","consumed":5,"syllables":["ni","hao"],"kind":"word","score":1})"},
      {"missing text", R"({"consumed":5,"syllables":[],"kind":"word","score":1,"rawConsumed":""})"},
      {"missing consumed",
       R"({"text":"a","syllables":[],"kind":"word","score":1,"rawConsumed":""})"},
      {"missing syllables",
       R"({"text":"a","consumed":5,"kind":"word","score":1,"rawConsumed":""})"},
      {"missing kind", R"({"text":"a","consumed":5,"syllables":[],"score":1,"rawConsumed":""})"},
      {"missing score",
       R"({"text":"a","consumed":5,"syllables":[],"kind":"word","rawConsumed":""})"},
      {"capitalised kind",
       R"({"text":"a","consumed":5,"syllables":[],"kind":"Word","score":1,"rawConsumed":""})"},
      {"kind as number",
       R"({"text":"a","consumed":5,"syllables":[],"kind":1,"score":1,"rawConsumed":""})"},
      {"consumed as string",
       R"({"text":"a","consumed":"5","syllables":[],"kind":"word","score":1,"rawConsumed":""})"},
      {"consumed with a fraction",
       R"({"text":"a","consumed":1.5,"syllables":[],"kind":"word","score":1,"rawConsumed":""})"},
      {"consumed past int64",
       R"({"text":"a","consumed":9223372036854775808,"syllables":[],"kind":"word","score":1,"rawConsumed":""})"},
      {"score far past int64",
       R"({"text":"a","consumed":1,"syllables":[],"kind":"word","score":1e300,"rawConsumed":""})"},
      {"score as boolean",
       R"({"text":"a","consumed":1,"syllables":[],"kind":"word","score":true,"rawConsumed":""})"},
      {"null text",
       R"({"text":null,"consumed":1,"syllables":[],"kind":"word","score":1,"rawConsumed":""})"},
      {"syllables as string",
       R"({"text":"a","consumed":1,"syllables":"a","kind":"word","score":1,"rawConsumed":""})"},
      {"syllable as number",
       R"({"text":"a","consumed":1,"syllables":["a",1],"kind":"word","score":1,"rawConsumed":""})"},
      {"comment as number",
       R"({"text":"a","consumed":1,"syllables":[],"kind":"word","score":1,"rawConsumed":"","comment":3})"},
      {"rawConsumed as array",
       R"({"text":"a","consumed":1,"syllables":[],"kind":"word","score":1,"rawConsumed":[]})"},
      {"array instead of object", R"([1,2,3])"},
      {"bare string", R"("word")"},
      {"empty text", ""},
      {"truncated", R"({"text":"a","consumed":1,)"},
      {"trailing garbage",
       R"({"text":"a","consumed":1,"syllables":[],"kind":"word","score":1,"rawConsumed":""} x)"},
      {"invalid UTF-8 in a string",
       "{\"text\":\"\xff\",\"consumed\":1,\"syllables\":[],\"kind\":\"word\",\"score\":1,"
       "\"rawConsumed\":\"\"}"},
      {"lone surrogate escape",
       R"({"text":"\ud800","consumed":1,"syllables":[],"kind":"word","score":1,"rawConsumed":""})"},
      {"deep nesting", std::string(100000, '[')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(candidateFromJSONText(c.text).has_value());
  }
}

TEST(Candidate, JsonDecodingAcceptsOptionalAndUnknownMembers) {
  struct Case {
    const char* name;
    std::string text;
    Candidate expected;
  };
  const Case cases[] = {
      {"no comment",
       R"({"text":"你好","consumed":5,"syllables":["ni","hao"],"kind":"word","score":7,"rawConsumed":"nihao"})",
       withPick({"你好", 5, {"ni", "hao"}, Kind::word, 7}, std::nullopt, "nihao")},
      {"null comment",
       R"({"text":"a","consumed":1,"syllables":[],"kind":"raw","score":0,"rawConsumed":"","comment":null})",
       {"a", 1, {}, Kind::raw, 0}},
      {"unknown members ignored",
       R"({"x":[1,{"y":2}],"text":"a","consumed":1,"syllables":[],"kind":"raw","score":0,"rawConsumed":"","comment":"c"})",
       withPick({"a", 1, {}, Kind::raw, 0}, "c", "")},
      {"integral float as integer",
       R"({"text":"a","consumed":5.0,"syllables":[],"kind":"raw","score":-1e3,"rawConsumed":""})",
       {"a", 5, {}, Kind::raw, -1000}},
      {"int64 extremes",
       R"({"text":"a","consumed":9223372036854775807,"syllables":[],"kind":"raw","score":-9223372036854775808,"rawConsumed":""})",
       {"a",
        std::numeric_limits<int64_t>::max(),
        {},
        Kind::raw,
        std::numeric_limits<int64_t>::min()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(candidateFromJSONText(c.text), c.expected);
  }
}

TEST(Candidate, InvalidUtf8IsReportedNotThrown) {
  const Candidate bad{"\xe4\xbd", 1, {}, Kind::raw, 0};
  EXPECT_FALSE(candidateToJSONText(bad).has_value());
  // An object built in memory (not parsed) may carry the bad bytes into the decoder.
  EXPECT_FALSE(candidateFromJSON(candidateToJSON(bad)).has_value());
  EXPECT_FALSE(candidateFromJSON(nlohmann::json()).has_value());
}

TEST(CompositionResult, EmptyHasNothing) {
  EXPECT_TRUE(CompositionResult::empty.candidates.empty());
  EXPECT_EQ(CompositionResult::empty.preedit, "");
  EXPECT_FALSE(CompositionResult::empty.bestScore.has_value());
}

TEST(Edge, EqualityComparesEveryField) {
  const Edge base{0, 5, "你好", {"ni", "hao"}, 100, false, 0, 0, false};
  EXPECT_EQ(base, Edge(base));
  auto side = base;
  side.sideOnly = true;
  EXPECT_NE(base, side);
  auto late = base;
  late.lateCost = 1;
  EXPECT_NE(base, late);
  auto predicted = base;
  predicted.predicted = true;
  EXPECT_NE(base, predicted);
}

}  // namespace
}  // namespace torvik
