#include "IMECore/Languages/LangCode.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace torvik {
namespace {

std::string names(const std::vector<LangCode>& codes) {
  std::string out;
  for (const LangCode code : codes) {
    if (!out.empty()) out += ' ';
    out += code.rawValue();
  }
  return out;
}

TEST(LangCode, RawValuesRoundTripAndAreCaseSensitive) {
  ASSERT_EQ(LangCode::allCases().size(), 38u);
  std::set<std::string_view> seen;
  for (size_t i = 0; i < LangCode::allCases().size(); ++i) {
    const LangCode code = LangCode::allCases()[i];
    SCOPED_TRACE(code.rawValue());
    EXPECT_EQ(code.index(), i);
    EXPECT_EQ(LangCode::fromRawValue(code.rawValue()), code);
    EXPECT_TRUE(seen.insert(code.rawValue()).second);
  }
  EXPECT_EQ(LangCode::fromRawValue("zh-Hant"), LangCode(LangCode::zhHant));
  for (const char* raw : {"zh-hant", "ZH", "zh-TW", "zh-HK", "pt-BR", "nb", "", " en"}) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(LangCode::fromRawValue(raw), std::nullopt);
  }
}

TEST(LangCode, CatalogueFields) {
  struct Case {
    LangCode code;
    std::string_view display, prompt, shortLabel, locale, autonym, voice;
  };
  const Case cases[] = {
      {LangCode::zh, "中文", "简体中文", "中", "zh-CN", "简体中文", "Chinese (Mandarin)_Gentleman"},
      {LangCode::ja, "日语", "日语", "あ", "ja-JP", "日本語", "Japanese_GentleButler"},
      {LangCode::fr, "法语", "法语", "FR", "fr-FR", "Français", "French_Male_Speech_New"},
      {LangCode::zhHant, "繁体中文", "繁体中文（台湾用字与用语）", "繁", "zh-TW", "繁體中文", ""},
      {LangCode::yue, "粤语", "粤语（香港口语，繁体字书写）", "粵", "zh-HK", "廣東話", ""},
      {LangCode::pt, "葡萄牙语", "葡萄牙语", "PT", "pt-BR", "Português", ""},
      {LangCode::fil, "菲律宾语", "菲律宾语（他加禄语）", "FIL", "fil-PH", "Filipino", ""},
      {LangCode::no, "挪威语", "挪威语", "NO", "nb-NO", "Norsk", ""},
      {LangCode::de, "德语", "德语", "DE", "de-DE", "Deutsch", ""},
      {LangCode::lo, "老挝语", "老挝语", "LO", "lo-LA", "ລາວ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code.rawValue());
    EXPECT_EQ(c.code.displayNameSource(), c.display);
    EXPECT_EQ(c.code.promptName(), c.prompt);
    EXPECT_EQ(c.code.shortLabel(), c.shortLabel);
    EXPECT_EQ(c.code.speechLocale(), c.locale);
    EXPECT_EQ(c.code.autonym(), c.autonym);
    EXPECT_EQ(c.code.ttsVoice(), c.voice);
  }
  EXPECT_EQ(names({LangCode::learnable().begin(), LangCode::learnable().end()}),
            "zh en es ja ko fr");
}

TEST(LangCode, SearchOverTheWholeCatalogue) {
  struct Case {
    std::string query;
    std::string expected;  // raw values, best first
  };
  const Case cases[] = {
      {"en", "en"},           {"  EN\t", "en"},
      {"eng", "en vi bn"},  // "Tiếng Việt" once folded, "Bengali Bangla"
      {"pu", "pt zh"},      // no substring match for a two-letter Latin query
      {"yny", "vi id"},       {"Espanol", "es"},
      {"ESPAÑOL", "es"},      {"deutsch", "de"},
      {"tieng viet", "vi"},   {"Tiếng", "vi"},
      {"cestina", "cs"},      {"turkce", "tr"},
      {"ελληνικα", "el"},     {"zh-hant", "zhHant"},
      {"日", "ja"},           {"粤语", "yue"},
      {"9464", "en"},          // ying
      {"3645", "en bn"},       // engl: English, then inside bengali
      {"99", "zh en yue hu"},  // initials zw, yy, yy, xyl: all prefixes, pool order
      {"qqqq", ""},           {"1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    std::string expected = c.expected;
    if (expected == "zhHant") expected = "zh-Hant";
    EXPECT_EQ(names(LangCode::search(c.query, LangCode::allCases())), expected);
  }
}

TEST(LangCode, BlankQueryKeepsThePoolAndSearchStaysInsideIt) {
  const std::vector<LangCode> pool{LangCode::fr, LangCode::en, LangCode::vi};
  EXPECT_EQ(names(LangCode::search("", pool)), "fr en vi");
  EXPECT_EQ(names(LangCode::search(" \t ", pool)), "fr en vi");
  EXPECT_EQ(names(LangCode::search("eng", pool)), "en vi");
  EXPECT_EQ(names(LangCode::search("deutsch", pool)), "");
  EXPECT_EQ(names(LangCode::search("\xff\xfe", pool)), "");
}

}  // namespace
}  // namespace torvik
