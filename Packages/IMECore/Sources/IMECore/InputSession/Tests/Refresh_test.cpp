#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "IMECore/Engine/EngineCancellationToken.h"
#include "IMECore/InputSession/InputSession.h"
#include "IMECore/InputSession/Tests/SessionFixture.h"

namespace torvik {
namespace {

using test::SessionFixture;
using Layout = InputSession::Layout;
using Texts = std::vector<std::string>;

TEST(InputSessionRefresh, HandwritingGivesNoCandidates) {
  SessionFixture f;
  f.session->setLayout(Layout::handwriting);
  f.type("nihao");
  EXPECT_FALSE(f.session->raw().empty());
  EXPECT_TRUE(f.session->candidates().empty());
  EXPECT_TRUE(f.session->t9Choices().empty());
  EXPECT_EQ(f.session->result().preedit, "");
}

TEST(InputSessionRefresh, FullPinyinAsksTheEngineWithTheSessionContext) {
  SessionFixture f;
  f.session->setLeftContext("我说");
  f.type("ni'hao'ma");
  EXPECT_EQ(f.engine->leftContext(), "我说");
  EXPECT_EQ(f.session->result().preedit, "ni'hao'ma");
  f.pick("你好");
  // The picks count as text before what is still being converted.
  EXPECT_EQ(f.engine->leftContext(), "我说你好");
  EXPECT_EQ(f.texts().front(), "吗");
}

TEST(InputSessionRefresh, TouchHintsReachOnlyTheQueryTheyBelongTo) {
  SessionFixture f;
  f.session->input("n", InputSession::TouchHint{"b", 0.5});
  // The hints travel in the refresh's request; the engine keeps nothing of them.
  EXPECT_EQ(f.session->touchHintsForEngine().size(), 1u);
}

TEST(InputSessionRefresh, DoublePinyinKeysAreConvertedAndCandidatesConsumeKeys) {
  struct Case {
    const char* syllables[2];
    std::string preedit;
    std::string text;
    int64_t consumed;
  };
  const Case cases[] = {
      {{"zhong", "guo"}, "zhong'guo", "中国", 4},
      {{"zhong", "guo"}, "zhong'guo", "中", 2},
      {{"ni", "hao"}, "ni'hao", "你好", 4},
      {{"ni", "hao"}, "ni'hao", "你", 2},
  };
  for (const ShuangpinScheme scheme : ShuangpinScheme::allCases()) {
    for (const auto& c : cases) {
      const std::string keys =
          scheme.encode(c.syllables[0]).value_or("?") + scheme.encode(c.syllables[1]).value_or("?");
      SCOPED_TRACE(std::string(scheme.rawValue()) + " " + keys + " " + c.text);
      SessionFixture f;
      f.session->setShuangpin(scheme);
      f.type(keys);
      EXPECT_EQ(f.session->result().preedit, c.preedit);
      const auto index = f.indexOf(c.text);
      ASSERT_TRUE(index.has_value());
      EXPECT_EQ(f.session->candidates()[*index].consumed, c.consumed);
    }
  }
}

TEST(InputSessionRefresh, DoublePinyinSeparatorsAreNoKeys) {
  SessionFixture f;
  f.session->setShuangpin(ShuangpinScheme::sogou);
  f.type("vs'go");
  EXPECT_EQ(f.session->result().preedit, "zhong'guo");
  EXPECT_EQ(f.session->candidates().at(0).consumed, 4);
  EXPECT_EQ(f.pick("中国"), "中国");
}

TEST(InputSessionRefresh, DoublePinyinPartialPickTakesItsKeys) {
  SessionFixture f;
  f.session->setShuangpin(ShuangpinScheme::sogou);
  f.type("nihk");
  EXPECT_EQ(f.pick("你"), std::nullopt);
  EXPECT_EQ(f.session->picks().at(0).rawConsumed, "ni");
  EXPECT_EQ(f.session->raw(), "hk");
  EXPECT_EQ(f.session->result().preedit, "hao");
  EXPECT_EQ(f.pick("好"), "你好");
}

TEST(InputSessionRefresh, DoublePinyinQueryLeavesTheEngineSettingsAsItFoundThem) {
  SessionFixture f;
  f.engine->tuning().latticeTypos = true;
  f.engine->tuning().fullAlternativeCandidates = 5;
  f.session->setShuangpin(ShuangpinScheme::sogou);
  f.type("vsgo");
  ASSERT_FALSE(f.session->candidates().empty());
  EXPECT_TRUE(f.engine->tuning().latticeTypos);
  EXPECT_EQ(f.engine->tuning().fullAlternativeCandidates, 5);
}

TEST(InputSessionRefresh, CancelledQueryKeepsThePreviousAnswer) {
  SessionFixture f;
  f.type("ni");
  const Texts before = f.texts();
  ASSERT_FALSE(before.empty());

  auto token = std::make_shared<EngineCancellationToken>();
  token->cancel();
  f.session->inputDeferred("h");
  EXPECT_FALSE(f.session->refreshCandidates(token));

  EXPECT_EQ(f.session->raw(), "nih");
  EXPECT_EQ(f.texts(), before);
  EXPECT_EQ(f.session->result().preedit, "ni");

  // The next refresh without a cancelled token answers again.
  f.session->refreshCandidates();
  EXPECT_EQ(f.session->result().preedit, "ni'h");
}

TEST(InputSessionRefresh, WubiWithoutATableConvertsPinyin) {
  SessionFixture f;
  ASSERT_EQ(f.engine->models()->wubi, nullptr);
  f.session->setWubi(true);
  EXPECT_FALSE(f.session->wubiActive());
  f.type("nihao");
  EXPECT_EQ(f.indexOf("你好"), 0);
}

}  // namespace
}  // namespace torvik
