#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "IMECore/Engine/EngineCancellationToken.h"
#include "IMECore/InputSession/InputSession.h"
#include "IMECore/InputSession/Tests/SessionFixture.h"

namespace torvik {
namespace {

using test::SessionFixture;
using Texts = std::vector<std::string>;

// A fixture whose engine decodes with a word-pair model, so that every query runs the beam search
// that the engine's profiling counts.
SessionFixture::Data countedData() {
  SessionFixture::Data data;
  data.wordPairs = {
      {.kind = tools::NgramEntryKind::pair, .history = "你好", .token = "世界", .value = -1000}};
  return data;
}

// Counts one engine's beam searches while it lives (at least one per query of letters).
class QueryCounter {
 public:
  explicit QueryCounter(PinyinEngine& engine) : engine_(engine) {
    engine_.clearProfile();
    DeveloperSwitches switches = engine_.developerSwitches();
    switches.profOn = true;
    engine_.setDeveloperSwitches(switches);
  }
  ~QueryCounter() {
    DeveloperSwitches switches = engine_.developerSwitches();
    switches.profOn = false;
    engine_.setDeveloperSwitches(switches);
    engine_.clearProfile();
  }
  QueryCounter(const QueryCounter&) = delete;
  QueryCounter& operator=(const QueryCounter&) = delete;

  [[nodiscard]] int64_t searches() const {
    return static_cast<int64_t>(engine_.profile()["beam.calls"]);
  }

 private:
  PinyinEngine& engine_;
};

std::vector<std::string> rawsRemembered(const InputSession& session) {
  std::vector<std::string> out;
  for (const auto& entry : session.prefixResults()) out.push_back(entry.snapshot.raw);
  return out;
}

TEST(InputSessionPrefixMemory, BackspaceShowsTheShorterInputAgainWithoutAQuery) {
  SessionFixture f(countedData());
  QueryCounter counter(*f.engine);
  std::map<std::string, Texts> shown;
  for (const std::string keys : {"n", "i", "h", "a", "o"}) {
    f.type(keys);
    shown[f.session->raw()] = f.texts();
  }
  ASSERT_GT(counter.searches(), 0);
  EXPECT_EQ(rawsRemembered(*f.session), (Texts{"n", "ni", "nih", "niha", "nihao"}));

  const int64_t before = counter.searches();
  for (const std::string raw : {"niha", "nih", "ni"}) {
    SCOPED_TRACE(raw);
    ASSERT_TRUE(f.session->backspace());
    EXPECT_EQ(f.session->raw(), raw);
    EXPECT_EQ(f.texts(), shown[raw]);
  }
  EXPECT_EQ(counter.searches(), before);
}

TEST(InputSessionPrefixMemory, WhatDisablesReuseMakesBackspaceQuery) {
  struct Case {
    std::string name;
    std::function<void(SessionFixture&)> change;
  };
  const Case cases[] = {
      {"reuse switched off", [](SessionFixture& f) { f.session->backspaceReusesPrefix = false; }},
      {"another text before the caret", [](SessionFixture& f) { f.session->setLeftContext("我"); }},
      {"the WeType nine-key order mode",
       [](SessionFixture& f) { f.engine->tuning().weTypeT9OrderMode = 1; }},
      {"the WeType nine-key order depth",
       [](SessionFixture& f) { f.engine->tuning().weTypeT9OrderDepth = 4; }},
      {"the WeType nine-key order disabled",
       [](SessionFixture& f) { f.engine->tuning().disabledStages.insert("wetypeT9Order"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture f(countedData());
    QueryCounter counter(*f.engine);
    f.type("nihao");
    c.change(f);
    const int64_t before = counter.searches();
    ASSERT_TRUE(f.session->backspace());
    EXPECT_GT(counter.searches(), before);
    EXPECT_EQ(f.session->result().preedit, "ni'ha");
  }
}

TEST(InputSessionPrefixMemory, InputFromBeforeAPickIsNeverRestored) {
  SessionFixture f(countedData());
  f.type("nihao");
  f.pick("你");
  ASSERT_EQ(f.session->raw(), "hao");
  // Only the input after the pick is remembered, under the picked text.
  EXPECT_EQ(rawsRemembered(*f.session), (Texts{"hao"}));

  QueryCounter counter(*f.engine);
  ASSERT_TRUE(f.session->backspace());
  ASSERT_EQ(f.session->raw(), "nihao");
  const int64_t afterUndo = counter.searches();
  EXPECT_GT(afterUndo, 0);
  ASSERT_TRUE(f.session->backspace());
  EXPECT_EQ(f.session->raw(), "niha");
  EXPECT_GT(counter.searches(), afterUndo);
}

TEST(InputSessionPrefixMemory, OneSnapshotPerInputAndOnlyTheLatestSeventy) {
  SessionFixture f;
  f.session->setLayout(InputSession::Layout::pinyin9);
  const std::string digits = "23456789";
  std::string typed;
  for (int i = 0; i < 64; ++i) typed += digits[static_cast<size_t>(i) % digits.size()];
  f.type(typed);
  EXPECT_EQ(f.session->prefixResults().size(), 64u);

  // Back to 54 digits, then ten other digits: 74 different inputs were seen.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(f.session->backspace());
  EXPECT_EQ(f.session->prefixResults().size(), 64u);
  f.type("2222222222");
  const auto raws = rawsRemembered(*f.session);
  ASSERT_EQ(raws.size(), InputSession::kMaxPrefixResults);
  EXPECT_EQ(raws.front(), typed.substr(0, 5));
  EXPECT_EQ(raws.back(), typed.substr(0, 54) + "2222222222");

  // Retyping an input replaces its snapshot at the newest end.
  ASSERT_TRUE(f.session->backspace());
  f.type("2");
  const auto again = rawsRemembered(*f.session);
  EXPECT_EQ(again.size(), InputSession::kMaxPrefixResults);
  EXPECT_EQ(again.back(), raws.back());
  EXPECT_EQ(std::ranges::count(again, raws.back()), 1);
}

TEST(InputSessionPrefixMemory, CancelledQueryRemembersNothing) {
  SessionFixture f;
  f.type("ni");
  auto token = std::make_shared<EngineCancellationToken>();
  token->cancel();
  f.session->inputDeferred("h");
  EXPECT_FALSE(f.session->refreshCandidates(token));
  EXPECT_EQ(rawsRemembered(*f.session), (Texts{"n", "ni"}));
}

TEST(InputSessionPrefixMemory, ForgettingACandidateDropsWhatWasRemembered) {
  SessionFixture f;
  for (int i = 0; i < 3; ++i) f.user().learn("市", std::vector<std::string>{"shi"});
  f.type("sh");
  ASSERT_EQ(f.texts().front(), "市");
  f.type("i");
  ASSERT_EQ(f.texts().front(), "市");
  f.session->forget(0);
  EXPECT_NE(f.texts().front(), "市");
  // The shorter input was remembered with the word on top; it must not come back.
  ASSERT_TRUE(f.session->backspace());
  EXPECT_EQ(f.session->raw(), "sh");
  EXPECT_NE(f.texts().front(), "市");
}

TEST(InputSessionPrefixMemory, LayoutsWithoutReuseRememberNothing) {
  struct Case {
    std::string name;
    std::function<void(SessionFixture&)> setUp;
  };
  SessionFixture::Data wubiData;
  wubiData.wubi = test::basicWubi();
  const Case cases[] = {
      {"handwriting",
       [](SessionFixture& f) { f.session->setLayout(InputSession::Layout::handwriting); }},
      {"Wubi", [](SessionFixture& f) { f.session->setWubi(true); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture f(wubiData);
    c.setUp(f);
    f.type("ggg");
    EXPECT_TRUE(f.session->prefixResults().empty());
  }
}

}  // namespace
}  // namespace torvik
