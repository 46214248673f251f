#include "MacIME/MacServices/MacSettings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "MacIME/MacServices/StoreStringSettings.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

using platform::SettingsStore;
using platform::SettingValue;

class MacSettingsTest : public testing::Test {
 protected:
  [[nodiscard]] std::shared_ptr<SettingsStore> makeStore() const {
    return std::make_shared<SettingsStore>(folder_.path(), std::string(MacSettings::kSuiteName));
  }

  test::TempFolder folder_;
};

TEST_F(MacSettingsTest, AFreshSuiteReadsTheRegisteredDefaults) {
  const MacSettings settings(makeStore());
  struct Case {
    const char* key;
    SettingValue value;
  };
  const Case cases[] = {
      {"englishFontLevel", int64_t{1}},
      {"learningMode", true},
      {"glossBelow", false},
      {"sentenceTranslation", false},
      {"sentenceTranslationMaxChars", int64_t{30}},
      {"calcOnEquals", true},
      {"askAIOnHold", true},
      {"autoSpeak", false},
      {"speakWordOnCommit", false},
      {"traditional", false},
      {"pageSize", int64_t{7}},
      {"fuzzy", int64_t{0}},
      {"replyBubble", true},
      {"replyScreenContext", true},
      {"replyFastModel", false},
      {"replyContextImage", false},
      {"replyBubbleInChat", true},
      {"replyAutoFill", true},
      {"rememberMyMessages", true},
      {"selectionTranslate", true},
      {"screenshotTranslate", true},
      {"screenshotBall", true},
      {"screenshotBar", true},
      {"holdLookupKey", std::string("option")},
      {"analyticsEnabled", true},
  };
  EXPECT_EQ(MacSettings::defaults().size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(settings.d().object(c.key), c.value);
  }
  for (const char* key : {"replyContextMode", "replyEffort", "replyLanguage", "clipSync",
                          "cloudLexicon.auto", "uiLanguage"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(settings.d().object(key).has_value());
  }
  // Registration writes nothing: the companion app does not see this process's defaults.
  EXPECT_FALSE(makeStore()->object("pageSize").has_value());
}

TEST_F(MacSettingsTest, ReplyContextModeFallsBackToTheOlderKey) {
  struct Case {
    const char* name;
    std::optional<SettingValue> mode;
    std::optional<SettingValue> screenContext;  // none: only the registered true
    ReplyContextMode expected;
  };
  const Case cases[] = {
      {"off", int64_t{0}, false, ReplyContextMode::off},
      {"text", int64_t{1}, false, ReplyContextMode::text},
      {"image", int64_t{2}, false, ReplyContextMode::image},
      {"integral double", 1.0, false, ReplyContextMode::text},
      {"above the range", int64_t{3}, false, ReplyContextMode::off},
      {"below the range", int64_t{-1}, false, ReplyContextMode::off},
      {"a string", std::string("1"), false, ReplyContextMode::off},
      {"a boolean", true, false, ReplyContextMode::off},
      {"a fraction", 1.5, false, ReplyContextMode::off},
      {"older key true", std::nullopt, true, ReplyContextMode::image},
      {"older key as a string", std::nullopt, std::string("NO"), ReplyContextMode::off},
      {"both unset", std::nullopt, std::nullopt, ReplyContextMode::image},
      {"out of range, older key unset", int64_t{7}, std::nullopt, ReplyContextMode::image},
  };
  const MacSettings settings(makeStore());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE((c.mode ? settings.d().set("replyContextMode", *c.mode)
                        : settings.d().remove("replyContextMode"))
                    .has_value());
    ASSERT_TRUE((c.screenContext ? settings.d().set("replyScreenContext", *c.screenContext)
                                 : settings.d().remove("replyScreenContext"))
                    .has_value());
    EXPECT_EQ(settings.replyContextMode(), c.expected);
  }
}

TEST_F(MacSettingsTest, SentenceTranslationMaxCharsBelowOneReadsAsZero) {
  struct Case {
    std::optional<SettingValue> stored;
    int64_t expected;
  };
  const Case cases[] = {
      {int64_t{0}, 0},    {int64_t{-5}, 0}, {int64_t{30}, 30},       {int64_t{1}, 1},
      {std::nullopt, 30}, {0.5, 0},         {std::string("12"), 12},
  };
  const MacSettings settings(makeStore());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    ASSERT_TRUE((c.stored ? settings.d().set("sentenceTranslationMaxChars", *c.stored)
                          : settings.d().remove("sentenceTranslationMaxChars"))
                    .has_value());
    EXPECT_EQ(settings.sentenceTranslationMaxChars(), c.expected);
  }
}

TEST_F(MacSettingsTest, ReplyLanguageIsStoredAsItsRawValue) {
  MacSettings settings(makeStore());
  EXPECT_TRUE(settings.setReplyLanguage("auto"));
  EXPECT_EQ(makeStore()->object("replyLanguage"), SettingValue(std::string("auto")));
  EXPECT_TRUE(settings.setReplyLanguage("de"));
  EXPECT_FALSE(settings.setReplyLanguage("pt"));
  EXPECT_FALSE(settings.setReplyLanguage(""));
  EXPECT_EQ(settings.d().string("replyLanguage"), "de");
}

TEST_F(MacSettingsTest, StringSettingsReadAndWriteTheSharedSuite) {
  const auto store = makeStore();
  StoreStringSettings strings(store);
  strings.setString("translateTarget", "ja");
  EXPECT_EQ(makeStore()->string("translateTarget"), "ja");
  ASSERT_TRUE(store->setInteger("memoryAuditCursor", 42).has_value());
  EXPECT_EQ(strings.string("memoryAuditCursor"), "42");
  EXPECT_FALSE(strings.string("missing").has_value());
}

}  // namespace
}  // namespace torvik
