#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "IMECore/AI/ReplyVocabulary.h"
#include "IMECore/L10n/L10n.h"
#include "IMECore/L10n/StringsTable.h"
#include "IMECore/Languages/LangCode.h"
#include "IMECore/Pinyin/Shuangpin.h"
#include "IMECore/Text/Text.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

namespace fs = std::filesystem;

std::shared_ptr<const StringsTable> shippedTable(std::string_view code) {
  return StringsTable::open(fs::path(TORVIK_SOURCE_RESOURCES) / (std::string(code) + ".lproj") /
                            std::string(L10n::tableFileName));
}

std::set<std::string> keysOf(const StringsTable& table) {
  std::set<std::string> keys;
  for (const auto& entry : table.entries()) keys.insert(entry.key);
  return keys;
}

TEST(ShippedTables, EveryLanguageTranslatesExactlyTheSourceKeys) {
  const auto source = shippedTable(L10n::developmentLanguage);
  ASSERT_NE(source, nullptr);
  const std::set<std::string> sourceKeys = keysOf(*source);
  for (const auto& language : L10n::supported) {
    SCOPED_TRACE(language.code);
    // Parsing drops entries whose placeholders differ from their key, so a mismatch shows here
    // as a missing key.
    const auto table = shippedTable(language.code);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(keysOf(*table), sourceKeys);
    EXPECT_EQ(table->entries().size(), sourceKeys.size()) << "a key is listed twice";
    for (const auto& entry : table->entries()) {
      EXPECT_FALSE(entry.value.empty()) << entry.key;
    }
  }
}

// A value that repeats its Chinese key was most likely left untranslated: the Japanese look-up
// section read "取词". The few that are right as they stand are listed.
TEST(ShippedTables, NoTableOfAnotherScriptKeepsAChineseKeyAsItsValue) {
  // Japanese writes these words with the same characters; the double-pinyin schemes are names.
  const std::set<std::string> japanese = {"小",   "中",       "大",       "低",       "保存",
                                          "原文", "搜狗双拼", "拼音加加", "紫光双拼", "智能ABC"};
  for (const std::string_view code : {"en", "ja", "ko", "es", "fr"}) {
    SCOPED_TRACE(code);
    const auto table = shippedTable(code);
    ASSERT_NE(table, nullptr);
    for (const auto& entry : table->entries()) {
      if (entry.value != entry.key ||
          !std::ranges::any_of(text::scalars(entry.key), text::isHanScalar)) {
        continue;
      }
      if (code == "ja" && japanese.contains(entry.key)) continue;
      ADD_FAILURE() << "untranslated: " << entry.key;
    }
  }
}

// Files are shown by the desktop's file manager: no text sends the user to the Mac's Finder
// ("在访达中显示" read so in the Chinese interface).
TEST(ShippedTables, NoTextNamesTheMacsFinder) {
  for (const auto& language : L10n::supported) {
    SCOPED_TRACE(language.code);
    const auto table = shippedTable(language.code);
    ASSERT_NE(table, nullptr);
    for (const auto& entry : table->entries()) {
      for (const std::string_view finder : {"访达", "Finder"}) {
        EXPECT_EQ(entry.value.find(finder), std::string::npos) << entry.key;
      }
    }
  }
}

// The titles the core looks up through tables of its own, which a scan of the sources does not
// follow: their source texts, read while no string table is in force.
std::vector<std::string> coreTableTexts() {
  std::vector<std::string> texts;
  for (const LangCode code : LangCode::allCases()) {
    texts.emplace_back(code.displayNameSource());
  }
  for (const ShuangpinScheme scheme : ShuangpinScheme::allCases()) {
    texts.emplace_back(scheme.title());
  }
  const test::TempFolder noTables;
  L10n::setResourceBundle(noTables.path());
  for (const ReplyTone tone : allReplyTones) texts.push_back(title(tone));
  texts.push_back(title(ReplyLanguage::automatic));
  L10n::resetForTesting();
  return texts;
}

TEST(ShippedTables, EveryTableHoldsEveryInterfaceTextOfTheCore) {
  const std::vector<std::string> texts = coreTableTexts();
  for (const auto& language : L10n::supported) {
    SCOPED_TRACE(language.code);
    const auto table = shippedTable(language.code);
    ASSERT_NE(table, nullptr);
    for (const std::string& text : texts) {
      EXPECT_NE(table->find(text), nullptr) << text;
    }
  }
}

}  // namespace
}  // namespace torvik
