#include "IMECore/Languages/LearningPair.h"

#include <gtest/gtest.h>

#include "IMECore/Languages/MacLearningPair.h"
#include "IMECore/Languages/StringSettings.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

constexpr LearningPair kZhEn{LangCode::zh, LangCode::en};

std::string names(const std::vector<LangCode>& codes) {
  std::string out;
  for (const LangCode code : codes) {
    if (!out.empty()) out += ' ';
    out += code.rawValue();
  }
  return out;
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += ' ';
    out += item;
  }
  return out;
}

TEST(LearningPair, GlossLanguageAndTranslationTargets) {
  EXPECT_EQ(LearningPair::defaultPair(), kZhEn);
  EXPECT_EQ((LearningPair{LangCode::ja, LangCode::zh}).glossLang(), LangCode::ja);
  EXPECT_EQ((LearningPair{LangCode::zh, LangCode::fr}).glossLang(), LangCode::fr);

  EXPECT_EQ(kZhEn.targetForSource(LangCode::zh), LangCode::en);
  EXPECT_EQ(kZhEn.targetForSource(std::nullopt), LangCode::en);
  EXPECT_EQ(kZhEn.targetForSource(LangCode::ja), LangCode::zh);
  EXPECT_EQ(kZhEn.targetForSource(LangCode::zh, LangCode::ko), LangCode::ko);
  EXPECT_EQ(kZhEn.targetForSource(std::nullopt, LangCode::ko), LangCode::ko);
  EXPECT_EQ(kZhEn.targetForSource(LangCode::ja, LangCode::ko), LangCode::zh);
  EXPECT_EQ(kZhEn.targetForSource(LangCode::zh, std::nullopt), LangCode::en);

  EXPECT_EQ(kZhEn.translateOverride("en"), std::nullopt);
  EXPECT_EQ(kZhEn.translateOverride("zh"), std::nullopt);
  EXPECT_EQ(kZhEn.translateOverride("ja"), LangCode(LangCode::ja));
  EXPECT_EQ(kZhEn.translateOverride("JA"), std::nullopt);
  EXPECT_EQ(kZhEn.translateOverride(std::nullopt), std::nullopt);
}

TEST(LearningPair, TranslateOptions) {
  struct Case {
    LearningPair pair;
    std::optional<std::string_view> recent;
    int64_t count;
    std::string expected;
  };
  const Case cases[] = {
      {kZhEn, "ja,xx,ko", 4, "ja ko en es"},
      {kZhEn, std::nullopt, 4, "en ja ko es"},
      {kZhEn, ",,en,,", 3, "en ja ko"},
      {kZhEn, "zh,fr", 10, "fr en ja ko es"},
      {{LangCode::ja, LangCode::zh}, "ja,de", 5, "de zh en ko es"},
      {kZhEn, "ja", 0, ""},
      {kZhEn, "ja", -3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(names(c.pair.translateOptions(c.recent, c.count)), c.expected);
  }
  const std::vector<LangCode> pool = kZhEn.translateSearchPool();
  EXPECT_EQ(pool.size(), 37u);
  EXPECT_EQ(pool.front(), LangCode::en);
  EXPECT_EQ(pool.back(), LangCode::lo);
}

TEST(LearningPair, RecordTranslateRecent) {
  struct Case {
    LangCode chosen;
    std::optional<std::string_view> recent;
    std::string expected;
  };
  const Case cases[] = {
      {LangCode::ja, "ko,ja,fr", "ja,ko,fr"},
      {LangCode::en, "ko,en", "ko"},  // the learning language is not recorded
      {LangCode::de, "ko,ja,fr,es,it,ru", "de,ko,ja,fr,es,it"},
      {LangCode::ja, std::nullopt, "ja"},
      {LangCode::ja, "ko,,bogus,ko", "ja,ko,ko"},  // repeats stay, invalid pieces go
      {LangCode::en, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(kZhEn.recordTranslateRecent(c.chosen, c.recent), c.expected);
  }
}

TEST(LearningPair, RequiredPacksAndOfflineAvailability) {
  struct Case {
    LearningPair pair;
    std::string packs;
  };
  const Case cases[] = {
      {kZhEn, ""},
      {{LangCode::zh, LangCode::ja}, "gloss-zh-ja"},
      {{LangCode::en, LangCode::zh}, "gloss-en-zh"},
      {{LangCode::ja, LangCode::zh}, "gloss-zh-ja gloss-ja-zh"},
      {{LangCode::en, LangCode::ja}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packs);
    EXPECT_EQ(joined(c.pair.requiredPacks()), c.packs);
  }
  const std::set<std::string, std::less<>> everything{"gloss-zh-ja", "gloss-ja-zh", "gloss-en-zh"};
  EXPECT_TRUE(kZhEn.hasOfflinePack({}));
  EXPECT_FALSE((LearningPair{LangCode::en, LangCode::ja}).hasOfflinePack(everything));
  const LearningPair jaZh{LangCode::ja, LangCode::zh};
  EXPECT_TRUE(jaZh.hasOfflinePack(everything));
  EXPECT_FALSE(jaZh.hasOfflinePack({"gloss-zh-ja"}));
  EXPECT_FALSE(jaZh.hasOfflinePack({}));
}

TEST(LearningPair, Resolve) {
  struct Case {
    std::optional<std::string_view> native, learning;
    std::string_view ui;
    bool fresh;
    LearningPair expected;
  };
  const LearningPair jaZh{LangCode::ja, LangCode::zh};
  const Case cases[] = {
      {"ja", "zh", "en", false, jaZh},
      {"ko", "fr", "en", true, {LangCode::ko, LangCode::fr}},
      {"de", "en", "ja", true, kZhEn},  // de is not learnable
      {"en", "en", "ja", true, kZhEn},  // the same language twice
      {"EN", "zh", "ja", true, kZhEn},
      {"ja", std::nullopt, "ja", true, kZhEn},
      {std::nullopt, std::nullopt, "ja", true, jaZh},
      {std::nullopt, std::nullopt, "en", true, {LangCode::en, LangCode::zh}},
      {std::nullopt, std::nullopt, "zh-Hant", true, kZhEn},
      {std::nullopt, std::nullopt, "zh-Hans", true, kZhEn},
      {std::nullopt, std::nullopt, "zh", true, kZhEn},
      {std::nullopt, std::nullopt, "ja", false, kZhEn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.native.value_or("-")) + "/" + std::string(c.learning.value_or("-")) +
                 " ui " + std::string(c.ui));
    EXPECT_EQ(LearningPair::resolve(c.native, c.learning, c.ui, c.fresh), c.expected);
  }
}

TEST(LearningPair, ChangingOneSideNeverDuplicatesALanguage) {
  struct Case {
    LearningPair start;
    bool changeNative;
    LangCode code;
    LearningPair expected;
  };
  const Case cases[] = {
      {kZhEn, true, LangCode::en, {LangCode::en, LangCode::zh}},
      {kZhEn, false, LangCode::zh, {LangCode::en, LangCode::zh}},
      {kZhEn, true, LangCode::ja, {LangCode::ja, LangCode::en}},
      {{LangCode::en, LangCode::zh}, true, LangCode::zh, {LangCode::zh, LangCode::en}},
      {{LangCode::ja, LangCode::ko}, false, LangCode::ja, {LangCode::zh, LangCode::ja}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code.rawValue());
    const LearningPair got =
        c.changeNative ? c.start.withNative(c.code) : c.start.withLearning(c.code);
    EXPECT_EQ(got, c.expected);
  }
}

TEST(LearningPair, JsonRoundTripAndRejection) {
  const LearningPair jaZh{LangCode::ja, LangCode::zh};
  EXPECT_EQ(jaZh.encoded(), R"({"native":"ja","learning":"zh"})");
  EXPECT_EQ(LearningPair::decode(jaZh.encoded()), jaZh);
  EXPECT_EQ(LearningPair::decode(R"({"learning":"zh-Hant","native":"en","extra":1})"),
            (LearningPair{LangCode::en, LangCode::zhHant}));
  for (const char* bad : {R"({"native":"ja"})", R"({"native":"ja","learning":"xx"})",
                          R"({"native":"ja","learning":3})", R"(["ja","zh"])", "{", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(LearningPair::decode(bad), std::nullopt);
  }
}

TEST(MacLearningPair, FreshInstallPinsTheResolvedPair) {
  struct Case {
    std::string_view ui;
    LearningPair expected;
  };
  const Case cases[] = {
      {"ja", {LangCode::ja, LangCode::zh}},
      {"zh-Hant", kZhEn},
      {"zh-Hans", kZhEn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ui);
    test::TempFolder support;
    MemoryStringSettings settings;
    EXPECT_EQ(MacLearningPair::read(settings, c.ui, support.path()), c.expected);
    EXPECT_EQ(settings.string("nativeLanguage"), std::string(c.expected.native.rawValue()));
    EXPECT_EQ(settings.string("learningLanguage"), std::string(c.expected.learning.rawValue()));
    // Once pinned, the interface language no longer matters.
    EXPECT_EQ(MacLearningPair::read(settings, "ko", support.path()), c.expected);
  }
}

TEST(MacLearningPair, ExistingInstallOrPartialKeysWriteNothing) {
  test::TempFolder support;
  support.write("user_lexicon.json", "{}");
  MemoryStringSettings settings;
  EXPECT_EQ(MacLearningPair::read(settings, "ja", support.path()), kZhEn);
  EXPECT_EQ(settings.writeCount(), 0u);

  test::TempFolder fresh;
  MemoryStringSettings invalid;
  invalid.setString("nativeLanguage", "de");
  invalid.setString("learningLanguage", "en");
  EXPECT_EQ(MacLearningPair::read(invalid, "ja", fresh.path()), kZhEn);
  EXPECT_EQ(invalid.writeCount(), 2u);
  EXPECT_EQ(invalid.string("nativeLanguage"), "de");

  MemoryStringSettings oneKey;
  oneKey.setString("learningLanguage", "ja");
  EXPECT_EQ(MacLearningPair::read(oneKey, "ja", fresh.path()), kZhEn);
  EXPECT_EQ(oneKey.writeCount(), 1u);
  EXPECT_EQ(oneKey.string("nativeLanguage"), std::nullopt);

  MacLearningPair::write({LangCode::ko, LangCode::zh}, oneKey);
  EXPECT_EQ(MacLearningPair::read(oneKey, "en", fresh.path()),
            (LearningPair{LangCode::ko, LangCode::zh}));
}

}  // namespace
}  // namespace torvik
