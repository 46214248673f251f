#include "IMECore/L10n/L10n.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/Dispatch.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

namespace fs = std::filesystem;

TEST(L10nResolveCode, MapsPreferredLanguagesToASupportedCode) {
  struct Case {
    const char* code;
    std::vector<std::string> preferred;
    const char* expected;
  };
  const Case cases[] = {
      {"", {"zh-Hant-TW"}, "zh-Hant"},
      {"", {"zh-TW"}, "zh-Hant"},
      {"", {"zh-HK"}, "zh-Hant"},
      {"", {"zh-MO"}, "zh-Hant"},
      {"", {"zh-Hans-CN"}, "zh-Hans"},
      {"", {"zh-SG"}, "zh-Hans"},
      {"", {"zh"}, "zh-Hans"},
      {"", {"de-DE", "fr-CA"}, "fr"},
      {"", {"de-DE"}, "en"},
      {"", {"pt-BR", "ja-JP"}, "ja"},
      {"", {"pt-BR"}, "en"},
      {"", {"en-GB"}, "en"},
      {"", {"JA"}, "ja"},
      {"", {"es-419"}, "es"},
      {"", {"ko-KR", "en"}, "ko"},
      {"", {"english", "ja"}, "ja"},  // neither "en" nor "en-…"
      {"", {"frr", "ko"}, "ko"},
      {"", {}, "en"},
      {"ko", {"en-US"}, "ko"},
      {"zh-Hant", {"ja"}, "zh-Hant"},
      {"ZH-HANS", {"ja"}, "ja"},
      {"de", {"es-MX"}, "es"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " / " + (c.preferred.empty() ? "" : c.preferred[0]));
    EXPECT_EQ(L10n::resolveCode(c.code, c.preferred), c.expected);
  }
}

TEST(L10nPreferredLanguages, ComeFromTheLocaleVariables) {
  struct Case {
    const char* name;
    L10n::LocaleEnvironment environment;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"LANG alone", {.lang = "zh_TW.UTF-8"}, {"zh-TW"}},
      {"LC_ALL over LC_MESSAGES over LANG",
       {.lcAll = "ja_JP.UTF-8", .lcMessages = "fr_FR.UTF-8", .lang = "de_DE.UTF-8"},
       {"ja-JP"}},
      {"LC_MESSAGES over LANG", {.lcMessages = "fr_FR", .lang = "de_DE"}, {"fr-FR"}},
      {"empty LC_ALL is skipped", {.lcAll = "", .lang = "ko_KR.UTF-8"}, {"ko-KR"}},
      {"LANGUAGE first", {.language = "zh_HK:en", .lang = "de_DE.UTF-8"}, {"zh-HK", "en", "de-DE"}},
      {"modifier dropped", {.lang = "sr_RS@latin"}, {"sr-RS"}},
      {"C locale names nothing and switches LANGUAGE off",
       {.language = "fr", .lang = "C.UTF-8"},
       {}},
      {"POSIX", {.lcAll = "POSIX"}, {}},
      {"nothing set", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(L10n::preferredLanguages(c.environment), c.expected);
  }
}

class L10nTest : public testing::Test {
 protected:
  void SetUp() override {
    L10n::resetForTesting();
    L10n::setPreferredLanguagesForTesting(std::vector<std::string>{"en-US"});
    fs::create_directories(folder_ / "en.lproj");
    fs::create_directories(folder_ / "ja.lproj");
    fs::create_directories(folder_ / "zh-Hans.lproj");
    fs::create_directories(folder_ / "fr.lproj");  // a folder without a table
    folder_.write("en.lproj/Localizable.strings", R"(
        "设置" = "Settings";
        "共 %lld 条" = "%lld in all";
        "第 %d 页" = "Page %d";
        "删除“%@”？" = "Delete “%@”?";
        "%@ 有 %d 个" = "%@ has %d";)");
    folder_.write("ja.lproj/Localizable.strings", R"("设置" = "設定";)");
    folder_.write("zh-Hans.lproj/Localizable.strings", R"("设置" = "设置（源）";)");
    L10n::setResourceBundle(folder_.path());
  }
  void TearDown() override { L10n::resetForTesting(); }

  test::TempFolder folder_;
};

TEST_F(L10nTest, LooksUpTextsAndFillsEachPlaceholder) {
  ASSERT_EQ(L10n::resolved(), "en");
  struct Case {
    const char* name;
    std::string actual;
    const char* expected;
  };
  const Case cases[] = {
      {"plain", L("设置"), "Settings"},
      {"64-bit integer", L("共 %lld 条", int64_t{1234567890123}), "1234567890123 in all"},
      {"32-bit integer", L("第 %d 页", 3), "Page 3"},
      {"text", L("删除“%@”？", "你好"), "Delete “你好”?"},
      {"text and integer", L("%@ 有 %d 个", std::string("词库"), 2), "词库 has 2"},
      {"missing entry gives the source", L("关于"), "关于"},
      {"missing entry with an integer", L("还剩 %d 秒", 5), "还剩 5 秒"},
      {"missing entry with a text", L("打开 %@", std::string_view("文件")), "打开 文件"},
      {"plain key", LS("设置"), "Settings"},
      {"plain key keeps its placeholder", LS("第 %d 页"), "Page %d"},
      {"plain key missing", LS("关于"), "关于"},
      {"empty plain key", LS(""), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.actual, c.expected);
  }
}

TEST(L10nPcKeyNames, NameTheKeysAsAPcKeyboardPrintsThem) {
  struct Case {
    const char* text;
    bool commandIsAlt;
    const char* expected;
  };
  const Case cases[] = {
      {"上屏后整句翻译（⌃⇧T）", false, "上屏后整句翻译（Ctrl+Shift+T）"},
      {"⌥⌘T 截图翻译", false, "Alt+Super+T 截图翻译"},
      {"⌥⌘T 截图翻译", true, "Alt+Super+T 截图翻译"},
      {"单按 ⌘ 翻译", false, "单按 Super 翻译"},
      {"单按 ⌘ 翻译", true, "单按 Alt 翻译"},
      {"按住 ⌥", true, "按住 Super"},
      {"⌘⌫ 删除", false, "Super+Backspace 删除"},
      {"按 ⌃⇧R。", false, "按 Ctrl+Shift+R。"},
      {"单按一下 ⌘，直接", false, "单按一下 Super，直接"},
      {"⌘%@", false, "Super%@"},  // a placeholder is not the key
      // The editing chords are Control's on a PC, whichever key is Command.
      {"点输入框按 ⌘V 粘贴", false, "点输入框按 Ctrl+V 粘贴"},
      {"复制（⌘C）一段", true, "复制（Ctrl+C）一段"},
      {"⇧⌘V", false, "Super+Shift+V"},
      {"⌘T", false, "Super+T"},
      {"no keys → here", false, "no keys → here"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(L10n::pcKeyNames(c.text, c.commandIsAlt), c.expected) << c.text;
  }
}

// Once a program asks for it, texts name the keys by the setting at the moment they are made;
// what the arguments bring is left as it is.
TEST_F(L10nTest, ProgramsOnAPcKeyboardGetKeyNamesInEveryText) {
  folder_.write("en.lproj/Localizable.strings", R"("按 ⌃⇧T 关闭" = "Press ⌃⇧T to close";)");
  L10n::setResourceBundle(folder_.path());
  EXPECT_EQ(L("按 ⌃⇧T 关闭"), "Press ⌃⇧T to close");
  bool alt = false;
  L10n::setPcKeyNames([&] { return alt; });
  EXPECT_EQ(L("按 ⌃⇧T 关闭"), "Press Ctrl+Shift+T to close");
  EXPECT_EQ(L("单按 ⌘ %@", "⌘"), "单按 Super ⌘");
  alt = true;
  EXPECT_EQ(L("单按 ⌘ %@", "x"), "单按 Alt x");
  L10n::setPcKeyNames(nullptr);
  EXPECT_EQ(L("单按 ⌘"), "单按 ⌘");
}

TEST_F(L10nTest, FollowsTheChosenLanguageAndFallsBackToTheSourceTable) {
  L10n::sync("ja");
  EXPECT_EQ(L10n::resolved(), "ja");
  EXPECT_EQ(L("设置"), "設定");
  EXPECT_EQ(L("第 %d 页", 2), "第 2 页");

  // A supported language without a folder: no bundle, the source table, keys for LS.
  fs::remove_all(folder_ / "ja.lproj");
  L10n::setResourceBundle(folder_.path());
  EXPECT_FALSE(L10n::hasBundle());
  EXPECT_EQ(L("设置"), "设置（源）");
  EXPECT_EQ(LS("设置"), "设置");

  // A folder without a table: texts are their source.
  L10n::sync("fr");
  EXPECT_TRUE(L10n::hasBundle());
  EXPECT_EQ(L10n::bundle(), nullptr);
  EXPECT_EQ(L("设置"), "设置");

  // No resource folder at all.
  L10n::setResourceBundle(std::nullopt);
  EXPECT_EQ(L("设置"), "设置");
  EXPECT_EQ(LS("设置"), "设置");
}

TEST_F(L10nTest, TellsObserversOnlyWhenTheResolvedLanguageChanges) {
  std::vector<std::string> seen;
  L10n::addObserver([&](const std::string& code) { seen.push_back(code); });
  ASSERT_EQ(L10n::resolved(), "en");

  L10n::sync("en");  // the same language, chosen explicitly
  EXPECT_EQ(L10n::language(), "en");
  EXPECT_TRUE(seen.empty());

  L10n::sync("ko");
  L10n::sync("ko");
  EXPECT_EQ(seen, (std::vector<std::string>{"ko"}));

  L10n::sync("ZH-HANS");  // not a supported code: back to the preferred languages
  EXPECT_EQ(L10n::resolved(), "en");
  L10n::sync(std::nullopt);
  EXPECT_EQ(L10n::language(), "");
  L10n::setLanguage("zh-Hant");
  EXPECT_EQ(seen, (std::vector<std::string>{"ko", "en", "zh-Hant"}));
}

TEST_F(L10nTest, ATextLooksUpTheNewTableRightAfterTheSwitch) {
  EXPECT_EQ(L("设置"), "Settings");
  L10n::setLanguage("ja");
  EXPECT_EQ(L("设置"), "設定");
  L10n::setLanguage("");
  EXPECT_EQ(L("设置"), "Settings");
}

TEST_F(L10nTest, AChangeOffTheMainThreadIsDeliveredOnTheMainQueue) {
  std::vector<std::string> seen;
  L10n::addObserver([&](const std::string& code) {
    EXPECT_TRUE(platform::isMainThread());
    seen.push_back(code);
  });
  std::thread([] { L10n::sync("ja"); }).join();
  EXPECT_TRUE(seen.empty());
  platform::drainMainQueue();
  EXPECT_EQ(seen, (std::vector<std::string>{"ja"}));
}

}  // namespace
}  // namespace torvik
