#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "IMECore/Engine/LateInsertionStage.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Tests/QueryFixture.h"
#include "IMECore/Pinyin/Pinyin.h"

namespace torvik {
namespace {

using test::blockWords;
using test::makeQueryEngine;
using test::plain;
using test::QueryData;
using test::TempFolder;
using test::textsOf;
using Kind = Candidate::Kind;
using Texts = std::vector<std::string>;
using SidePath = PinyinEngine::TypoSidePath;

// What the decoding steps of the query leave for the late insertions besides the list.
struct Decoded {
  std::vector<Edge> best = {};
  std::vector<SidePath> sides = {};
  std::optional<Candidate> literal = {};
};

// Runs the late insertions on `candidates` as the exact query of `input` would, with `seen`
// holding the texts already listed.
std::vector<Candidate> runLate(PinyinEngine& engine, std::string_view input,
                               std::vector<Candidate> candidates, const Decoded& decoded = {}) {
  const auto clean = PinyinEngine::clean(input);
  const auto tokens = Pinyin::segment(clean.letters, clean.forced);
  PinyinEngine::TextSet seen;
  for (const auto& c : candidates) seen.insert(c.text);
  const LateInsertionInput in{.input = input,
                              .letters = clean.letters,
                              .tokens = tokens,
                              .best = decoded.best,
                              .sidePaths = decoded.sides,
                              .literalSentence = decoded.literal};
  LateInsertionStage(engine).insert(DecodeContext(), in, candidates, seen);
  return candidates;
}

// Whole-input words of an input of `n` letters.
std::vector<Candidate> words(const Texts& texts, int64_t n) {
  std::vector<Candidate> out;
  for (const auto& t : texts) out.push_back(plain(t, n));
  return out;
}

Edge edge(int64_t start, int64_t end, std::string word, std::vector<std::string> syllables,
          int64_t score = -1000) {
  return Edge{.start = start,
              .end = end,
              .word = std::move(word),
              .syllables = std::move(syllables),
              .score = score};
}

QueryData englishData() {
  return {.entries = {{"你好", {"ni", "hao"}, -3000}},
          .englishWords = {"a", "Hello", "help", "helper", "helpful", "hang", "hotel", "hotels",
                           "nihilism", "bbcnews", "iphone", "ok"},
          .rankedWords = {"help", "nihilism", "bbcnews", "hotels", "iphone"}};
}

TEST(LateEnglish, PlacesEnglishWordsByHowTheLettersRead) {
  struct Case {
    const char* name;
    const char* input;
    Texts before;
    Texts expected;
    bool legacy = false;
  };
  const Case cases[] = {
      {"one letter never gets English", "a", {"啊"}, {"啊"}},
      {"a capital puts English first", "Hello", {"何乐"}, {"Hello", "何乐"}},
      // The typed word and its own completion are one text: the next word keeps its slot.
      {"capital completions", "Help", {"何乐"}, {"Help", "何乐", "Helper", "Helpful"}},
      {"not pinyin, a known word of four letters",
       "hello",
       {"何乐", "和了"},
       {"hello", "何乐", "和了"}},
      {"complete pinyin that is also a word",
       "hang",
       {"行", "航", "杭"},
       {"行", "航", "hang", "杭"}},
      {"complete pinyin in legacy mode",
       "hang",
       {"行", "航", "杭"},
       {"行", "航", "hang", "杭"},
       true},
      {"nothing covers the input", "hang", {}, {"hang"}},
      {"ranked completions after full head",
       "nih",
       {"你好", "你会", "拟合"},
       {"你好", "你会", "nihilism", "拟合"}},
      {"ranked completions after partial head",
       "bbcn",
       {"A", "B", "C", "D"},
       {"A", "B", "C", "bbcnews", "D"}},
      {"a rare typed word yields to common completions",
       "hotel",
       {"A", "B"},
       {"hotels", "hotel", "A", "B"}},
      {"letters that are no pinyin get completions",
       "ipho",
       {"A", "B", "C", "D"},
       {"A", "B", "C", "iphone", "D"}},
      {"legacy mode puts partial pinyin first",
       "hello",
       {"A", "B", "C"},
       {"hello", "A", "B", "C"},
       true},
  };
  TempFolder folder;
  auto engine = makeQueryEngine(folder, englishData());
  ASSERT_NE(engine, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine->tuning().legacyMode = c.legacy;
    const auto n = static_cast<int64_t>(PinyinEngine::clean(c.input).letters.size());
    const auto out = runLate(*engine, c.input, words(c.before, n));
    EXPECT_EQ(textsOf(out), c.expected);
    for (const auto& candidate : out) {
      if (candidate.kind != Kind::english) continue;
      EXPECT_EQ(candidate.consumed, n);
      EXPECT_TRUE(candidate.syllables.empty());
      EXPECT_EQ(candidate.score, 0);
    }
  }
}

TEST(LateEnglish, NothingWhenSwitchedOffOrBlocked) {
  TempFolder folder;
  auto engine = makeQueryEngine(folder, englishData());
  ASSERT_NE(engine, nullptr);
  engine->tuning().englishMixEnabled = false;
  EXPECT_EQ(textsOf(runLate(*engine, "hello", words({"何乐"}, 5))), Texts{"何乐"});
  engine->tuning().englishMixEnabled = true;
  blockWords(*engine, {"hello"});
  EXPECT_EQ(textsOf(runLate(*engine, "hello", words({"何乐"}, 5))), Texts{"何乐"});
}

TEST(LateEmoji, AddsTwoEmojiBehindTheLeadingCandidates) {
  struct Case {
    const char* name;
    std::vector<Candidate> before;
    Texts expected;
  };
  const std::string emoji = "开心\t😊 😄 😁\n的\t❗\n好\t👍\n";
  const Case cases[] = {
      {"whole-input word",
       {plain("开心", 5), plain("开", 2), plain("看", 2)},
       {"开心", "开", "😊", "😄", "看"}},
      {"short list", {plain("开心", 5)}, {"开心", "😊", "😄"}},
      {"stop character alone", {plain("的", 5), plain("A", 5)}, {"的", "A"}},
      {"English candidates are passed over",
       {plain("kaixin", 5, Kind::english), plain("开心", 5)},
       {"kaixin", "开心", "😊", "😄"}},
      // Nothing consuming the input has emoji: the first Chinese candidate's own are used.
      {"falls back to the first candidate", {plain("好", 2), plain("A", 5)}, {"好", "A", "👍"}},
      {"an emoji already listed is skipped",
       {plain("开心", 5), plain("😊", 5, Kind::emoji)},
       {"开心", "😊", "😄"}},
  };
  TempFolder folder;
  auto engine =
      makeQueryEngine(folder, {.entries = {{"你好", {"ni", "hao"}, -3000}}, .emojiText = emoji});
  ASSERT_NE(engine, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = runLate(*engine, "kaixn", c.before);
    EXPECT_EQ(textsOf(out), c.expected);
  }
  engine->tuning().emojiEnabled = false;
  EXPECT_EQ(textsOf(runLate(*engine, "kaixn", {plain("开心", 5)})), Texts{"开心"});
  EXPECT_EQ(PinyinEngine::emojiStopChars().size(), 58u);
}

TEST(LateRaw, AddsTheTypedTextWhenNothingCoversTheInput) {
  TempFolder folder;
  auto engine = makeQueryEngine(folder, {.entries = {{"你好", {"ni", "hao"}, -3000}}});
  ASSERT_NE(engine, nullptr);
  const auto out = runLate(*engine, "Xy'zq", {plain("需要", 2)});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1], plain("Xyzq", 4, Kind::raw));
  // Something covering the input, or a blocked text, leaves it out.
  EXPECT_EQ(textsOf(runLate(*engine, "xyzq", {plain("A", 4)})), Texts{"A"});
  blockWords(*engine, {"xyzq"});
  EXPECT_EQ(textsOf(runLate(*engine, "xyzq", {plain("需要", 2)})), Texts{"需要"});
}

TEST(LateHotWords, PutsThePhraseFirstAndRemovesItsOtherPlaces) {
  TempFolder folder;
  auto engine = makeQueryEngine(folder, {.entries = {{"你好", {"ni", "hao"}, -3000}}});
  ASSERT_NE(engine, nullptr);
  // Blocking does not hold a hot word back.
  blockWords(*engine, {"永远的神"});
  Candidate old("永远的神", 4, {"yong", "yuan", "de", "shen"}, Kind::word, 5);
  const auto out = runLate(*engine, "yyds", {plain("A", 4), plain("B", 4), old});
  EXPECT_EQ(textsOf(out), (Texts{"永远的神", "A", "B"}));
  EXPECT_EQ(out[0], plain("永远的神", 4, Kind::symbol));
  EXPECT_EQ(textsOf(runLate(*engine, "yyd", {plain("A", 3)})), Texts{"A"});
}

TEST(LateSpecial, PutsTheDateBehindTheTopCandidateAtTheEngineClock) {
  TempFolder folder;
  auto engine = makeQueryEngine(folder, {.entries = {{"你好", {"ni", "hao"}, -3000}}});
  ASSERT_NE(engine, nullptr);
  engine->setClock([] { return 1714698300.0; });  // 2024-05-03 09:05 in UTC+8
  engine->setTimeZone("Asia/Shanghai");
  EXPECT_EQ(textsOf(runLate(*engine, "rq", {plain("日期", 2), plain("如期", 2)})),
            (Texts{"日期", "2024年5月3日", "2024-05-03", "5月3日", "如期"}));
  // A text already listed keeps its place; the later ones keep their own slots.
  EXPECT_EQ(textsOf(runLate(*engine, "sj", {plain("09:05", 2), plain("时间", 2)})),
            (Texts{"09:05", "时间", "2024-05-03 09:05"}));
  // With nothing listed the typed letters come first.
  EXPECT_EQ(textsOf(runLate(*engine, "xq", {})), (Texts{"xq", "星期五"}));
}

// Sets TZ for one test and puts back what the process had, so later tests see their own zone.
class ScopedTZ {
 public:
  explicit ScopedTZ(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    set(zone);
  }
  ~ScopedTZ() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ScopedTZ(const ScopedTZ&) = delete;
  ScopedTZ& operator=(const ScopedTZ&) = delete;

  static void set(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(LateSpecial, FollowsTheHostsTimeZoneWhenItChangesWhileRunning) {
  TempFolder folder;
  auto engine = makeQueryEngine(folder, {.entries = {{"你好", {"ni", "hao"}, -3000}}});
  ASSERT_NE(engine, nullptr);
  engine->setClock([] { return 1714698300.0; });  // 2024-05-03 01:05 UTC, a Friday
  ScopedTZ zone("UTC");
  EXPECT_EQ(textsOf(runLate(*engine, "sj", {plain("时间", 2)})),
            (Texts{"时间", "01:05", "2024-05-03 01:05"}));

  // The user travels (or runs timedatectl) while the input method keeps running.
  ScopedTZ::set("Asia/Shanghai");
  EXPECT_EQ(textsOf(runLate(*engine, "sj", {plain("时间", 2)})),
            (Texts{"时间", "09:05", "2024-05-03 09:05"}));
  ScopedTZ::set("America/New_York");
  EXPECT_EQ(textsOf(runLate(*engine, "rq", {plain("日期", 2)})),
            (Texts{"日期", "2024年5月2日", "2024-05-02", "5月2日"}));
  EXPECT_EQ(textsOf(runLate(*engine, "xq", {plain("星期", 2)})), (Texts{"星期", "星期四"}));

  // A zone the user set stays as it is, whatever the host's.
  engine->setTimeZone("Asia/Shanghai");
  EXPECT_EQ(textsOf(runLate(*engine, "sj", {plain("时间", 2)})),
            (Texts{"时间", "09:05", "2024-05-03 09:05"}));
}

QueryData liveData() {
  return {.entries = {{"你好", {"ni", "hao"}, -3000},
                      {"你", {"ni"}, -3000},
                      {"号", {"hao"}, -3000},
                      {"好", {"hao"}, -3000},
                      {"拟好", {"ni", "hao"}, -6000}}};
}

// The decoded state of "nihao": the best path 你好 and one typo side path 你号.
Decoded liveDecoded(int64_t typoScore = -4000) {
  const auto best = std::vector<Edge>{edge(0, 5, "你好", {"ni", "hao"}, -1000)};
  return {.best = best,
          .sides = {{.score = -1000, .path = best, .typo = false, .extra = false},
                    {.score = typoScore,
                     .path = {edge(0, 2, "你", {"ni"}, -1500), edge(2, 5, "号", {"hao"}, -2500)},
                     .typo = true,
                     .extra = false}}};
}

TEST(LateLiveCorrections, PlacesTheBestTypoSentenceAtItsPosition) {
  TempFolder folder;
  auto engine = makeQueryEngine(folder, liveData());
  ASSERT_NE(engine, nullptr);
  const auto before = words({"你好", "拟好", "A"}, 5);

  const auto out = runLate(*engine, "nihao", before, liveDecoded());
  ASSERT_EQ(textsOf(out), (Texts{"你好", "你号", "拟好", "A"}));
  Candidate expected("你号", 5, {"ni", "hao"}, Kind::sentence, -4000);
  expected.comment = "纠错";
  EXPECT_EQ(out[1], expected);

  struct Case {
    const char* name;
    Decoded decoded;
    Texts expected;
  };
  auto headIsTypo = liveDecoded();
  headIsTypo.sides[1].score = 0;
  auto personalTop = liveDecoded();
  personalTop.sides[0].path = {edge(0, 5, "尼豪", {"ni", "hao"})};
  // An extra side path does not decide whether corrections show, but competes as one.
  auto extraHead = liveDecoded();
  extraHead.sides.push_back(
      {.score = 500, .path = {edge(0, 5, "泥号", {"ni", "hao"})}, .typo = true, .extra = true});
  auto emptyOption = liveDecoded();
  emptyOption.sides.push_back({.score = 0, .path = {}, .typo = true, .extra = false});
  emptyOption.sides[0].score = 100;
  const Case cases[] = {
      {"beyond the margin", liveDecoded(-7001), {"你好", "拟好", "A"}},
      {"at the margin", liveDecoded(-7000), {"你好", "你号", "拟好", "A"}},
      {"a typo path leads the side paths", headIsTypo, {"你好", "拟好", "A"}},
      {"the only reference holds a personal word", personalTop, {"你好", "拟好", "A"}},
      {"extra side paths do not decide", extraHead, {"你好", "泥号", "拟好", "A"}},
      {"an empty side path is no option", emptyOption, {"你好", "你号", "拟好", "A"}},
      {"no best path", {.best = {}, .sides = liveDecoded().sides}, {"你好", "拟好", "A"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(textsOf(runLate(*engine, "nihao", before, c.decoded)), c.expected);
  }
}

TEST(LateLiveCorrections, MovesAnOrdinaryCandidateInsteadOfDoublingIt) {
  TempFolder folder;
  auto engine = makeQueryEngine(folder, liveData());
  ASSERT_NE(engine, nullptr);
  auto before = words({"你好", "拟好", "A", "你号"}, 5);
  before[3].comment = "注";
  auto out = runLate(*engine, "nihao", before, liveDecoded());
  ASSERT_EQ(textsOf(out), (Texts{"你好", "你号", "拟好", "A"}));
  EXPECT_EQ(out[1], before[3]);

  // A correction already further down is replaced by the new one.
  before[3].comment = "纠错";
  out = runLate(*engine, "nihao", before, liveDecoded());
  ASSERT_EQ(textsOf(out), (Texts{"你好", "你号", "拟好", "A"}));
  EXPECT_EQ(out[1].kind, Kind::sentence);

  // One standing at or above the position stays where it is.
  out = runLate(*engine, "nihao", words({"你号", "你好"}, 5), liveDecoded());
  EXPECT_EQ(textsOf(out), (Texts{"你号", "你好"}));
}

TEST(LateLiveCorrections, FollowsCountPositionAndBlocking) {
  TempFolder folder;
  auto engine = makeQueryEngine(folder, liveData());
  ASSERT_NE(engine, nullptr);
  const auto before = words({"你好", "拟好", "A"}, 5);
  auto two = liveDecoded();
  two.sides.push_back(two.sides[1]);  // the same text twice counts once
  two.sides.push_back({.score = -5000,
                       .path = {edge(0, 5, "拟号", {"ni", "hao"}, -5000)},
                       .typo = true,
                       .extra = false});

  engine->tuning().typoLiveCount = 2;
  EXPECT_EQ(textsOf(runLate(*engine, "nihao", before, two)),
            (Texts{"你好", "你号", "拟号", "拟好", "A"}));
  engine->tuning().typoLiveCount = 0;  // still one
  EXPECT_EQ(textsOf(runLate(*engine, "nihao", before, two)), (Texts{"你好", "你号", "拟好", "A"}));
  engine->tuning().typoLivePosition = -3;  // clamped to the top
  EXPECT_EQ(textsOf(runLate(*engine, "nihao", before, two)), (Texts{"你号", "你好", "拟好", "A"}));
  engine->tuning().typoLivePosition = 1;
  engine->tuning().typoLiveMargin = -1;
  EXPECT_EQ(textsOf(runLate(*engine, "nihao", before, two)), (Texts{"你好", "拟好", "A"}));
  engine->tuning().typoLiveMargin = 6000;
  blockWords(*engine, {"你号"});
  EXPECT_EQ(textsOf(runLate(*engine, "nihao", before, two)), (Texts{"你好", "拟好", "A"}));
}

TEST(LateLiveCorrections, WithoutTheLiveTailOnlyLiteralPathsAreReferences) {
  TempFolder folder;
  auto engine = makeQueryEngine(folder, liveData());
  ASSERT_NE(engine, nullptr);
  engine->tuning().typoLiveTail = false;
  const auto before = words({"你好", "拟好", "A"}, 5);
  // The typo flag no longer matters: 你号 spells "nihao" too, so it is a reference, not an
  // option; a respelled path is an option.
  auto decoded = liveDecoded();
  decoded.sides.push_back({.score = -3000,
                           .path = {edge(0, 5, "你号", {"ni", "hou"}, -3000)},
                           .typo = false,
                           .extra = false});
  const auto out = runLate(*engine, "nihao", before, decoded);
  EXPECT_EQ(textsOf(out), (Texts{"你好", "你号", "拟好", "A"}));
  EXPECT_EQ(out[1].syllables, (std::vector<std::string>{"ni", "hou"}));
}

TEST(LateLiteralSentence, GoesBelowTheFirstCorrectionAndNeverAboveTwo) {
  TempFolder folder;
  auto engine = makeQueryEngine(folder, liveData());
  ASSERT_NE(engine, nullptr);
  const Candidate literal("你号", 5, {"ni", "hao"}, Kind::sentence, -4000);
  auto corrected = words({"A", "B", "C", "D", "E"}, 5);
  corrected[3].comment = "纠错";
  struct Case {
    const char* name;
    std::vector<Candidate> before;
    Texts expected;
  };
  const Case cases[] = {
      {"no correction", words({"A", "B", "C"}, 5), {"A", "B", "你号", "C"}},
      {"short list", words({"A"}, 5), {"A", "你号"}},
      {"below a correction", corrected, {"A", "B", "C", "D", "你号", "E"}},
      {"already listed", words({"A", "你号"}, 5), {"A", "你号"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(textsOf(runLate(*engine, "nihao", c.before, {.literal = literal})), c.expected);
  }
  blockWords(*engine, {"你号"});
  EXPECT_EQ(textsOf(runLate(*engine, "nihao", words({"A", "B"}, 5), {.literal = literal})),
            (Texts{"A", "B"}));
}

TEST(LateInsertions, DoNothingWithoutLetters) {
  TempFolder folder;
  auto engine = makeQueryEngine(folder, englishData());
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(textsOf(runLate(*engine, "''", {plain("A", 0)})), Texts{"A"});
}

}  // namespace
}  // namespace torvik
