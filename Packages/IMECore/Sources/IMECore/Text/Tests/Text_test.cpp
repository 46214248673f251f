#include "IMECore/Text/Text.h"

#include <gtest/gtest.h>

namespace torvik::text {
namespace {

TEST(Text, Utf8ValidityAndLossyDecoding) {
  struct Case {
    std::string in;
    bool valid;
    std::string lossy;
  };
  const Case cases[] = {
      {"", true, ""},
      {"abc", true, "abc"},
      {"中文", true, "中文"},
      {"\xEF\xBF\xBD", true, "\xEF\xBF\xBD"},  // a real U+FFFD stays
      {"a\xFF"
       "b",
       false,
       "a\xEF\xBF\xBD"
       "b"},                                            // stray byte
      {"\xE4\xB8", false, "\xEF\xBF\xBD"},              // truncated sequence: one U+FFFD
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF4\x90\x80\x80", false,
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      // Around runs of eight ASCII bytes, which the check skips as a whole.
      {"abcdefghijklmnop", true, "abcdefghijklmnop"},
      {"abcdefg中xyzuvwq", true, "abcdefg中xyzuvwq"},
      {"abcdefgh\xFF", false, "abcdefgh\xEF\xBF\xBD"},
      {"abcdefg\xE4\xB8", false, "abcdefg\xEF\xBF\xBD"},
      {"abcdefghabcdefg\x80" "abcdefgh", false, "abcdefghabcdefg\xEF\xBF\xBD" "abcdefgh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(isValidUtf8(c.in), c.valid);
    EXPECT_EQ(decodeLossy(c.in), c.lossy);
  }
}

TEST(Text, GraphemeClustersCountCrLfAndCombiningAsOne) {
  EXPECT_EQ(characterCount(""), 0u);
  EXPECT_EQ(characterCount("a\r\nb"), 3u);
  EXPECT_EQ(characterCount("e\xCC\x81"), 1u);    // e + combining acute
  EXPECT_EQ(characterCount("👍🏽中"), 2u);  // emoji + skin tone, Han
  EXPECT_EQ(characterCount("🇨🇳"), 1u);           // flag
  EXPECT_EQ(characters("你好\r\n"), (std::vector<std::string>{"你", "好", "\r\n"}));
  EXPECT_EQ(characterPrefix("你好世界", 2), "你好");
  EXPECT_EQ(characterPrefix("你好", 5), "你好");
  EXPECT_EQ(characterPrefix("你好", 0), "");
  EXPECT_EQ(characterSuffix("你好世界", 3), "好世界");
  EXPECT_EQ(characterCount("a\xFF"), 2u);  // ill-formed byte counts as one character
  // Standalone scalars split without the break rules; a joiner after one still joins.
  EXPECT_EQ(characters("你好，ok！"),
            (std::vector<std::string>{"你", "好", "，", "o", "k", "！"}));
  EXPECT_EQ(characterCount("你好，ok！"), 6u);
  EXPECT_EQ(characterCount("zhongguo"), 8u);
  EXPECT_EQ(characters("中\xE4\xB8"), (std::vector<std::string>{"中", "\xE4\xB8"}));
  EXPECT_EQ(characterCount("字\xEF\xB8\x80"), 1u);  // variation selector extends the Han
  EXPECT_EQ(characterCount("中\xE4\xB8"), 2u);       // truncated sequence after a Han
}

TEST(Text, Utf16MeasuresAndOffsets) {
  const std::string s = "a中😀b";  // 1 + 1 + 2 + 1 UTF-16 units
  EXPECT_EQ(utf16Length(s), 5u);
  EXPECT_EQ(utf16Offset(s, 1), 1u);
  EXPECT_EQ(utf16Offset(s, 4), 2u);
  EXPECT_EQ(utf16Offset(s, 8), 4u);
  EXPECT_EQ(utf16Offset(s, 100), 5u);
  EXPECT_EQ(byteOffset(s, 2), 4u);
  EXPECT_EQ(byteOffset(s, 3), 4u);  // inside the surrogate pair rounds down
  EXPECT_EQ(byteOffset(s, 4), 8u);
  EXPECT_EQ(byteOffset(s, 99), s.size());
}

TEST(Text, HanLetterNumberClasses) {
  EXPECT_TRUE(isHan("中"));
  EXPECT_TRUE(isHan("㐀"));   // U+3400
  EXPECT_FALSE(isHan("𠀀"));  // U+20000 lies outside the decoder's range
  EXPECT_FALSE(isHan("a"));
  EXPECT_FALSE(isHan(""));
  EXPECT_TRUE(isLetter("a"));
  EXPECT_TRUE(isLetter("中"));
  EXPECT_FALSE(isLetter("'"));
  EXPECT_TRUE(isNumber("7"));
  EXPECT_TRUE(isNumber("五"));  // Han numerals carry a numeric value
  EXPECT_FALSE(isNumber("x"));
}

TEST(Text, TrimAndSplitRules) {
  EXPECT_EQ(trimWhitespace("\u3000 a b\t\n"), "a b\t\n");
  EXPECT_EQ(trimWhitespaceAndNewlines("\u3000 a b\t\n"), "a b");
  EXPECT_EQ(trimWhitespaceAndNewlines(" \n "), "");
  EXPECT_EQ(trimSpacesAndTabs("\t x \n"), "x \n");

  using V = std::vector<std::string_view>;
  EXPECT_EQ(splitLinesAtLF("a\nb\r\nc\n", true), (V{"a", "b\r\nc", ""}));
  EXPECT_EQ(splitLinesAtLF("a\n\nb", false), (V{"a", "b"}));
  EXPECT_EQ(splitLines("a\r\nb\rc\u2028d", true), (V{"a", "b", "c", "d"}));
  EXPECT_EQ(splitLines("a\n\nb", true), (V{"a", "", "b"}));
  EXPECT_EQ(split("a\t\tb", '\t', true), (V{"a", "", "b"}));
  EXPECT_EQ(split("a\t\tb", '\t', false), (V{"a", "b"}));
}

TEST(Text, CaseAndIntegers) {
  EXPECT_EQ(lowercased("ÀBC"), "àbc");
  EXPECT_EQ(asciiLowercased("ÀBC"), "Àbc");
  EXPECT_EQ(parseInt("-12"), -12);
  EXPECT_EQ(parseInt("+7"), 7);
  EXPECT_EQ(parseInt("9223372036854775807"), INT64_MAX);
  EXPECT_FALSE(parseInt("9223372036854775808"));
  EXPECT_FALSE(parseInt(""));
  EXPECT_FALSE(parseInt("+-1"));
  EXPECT_FALSE(parseInt("12a"));
  EXPECT_FALSE(parseInt(" 1"));
}

}  // namespace
}  // namespace torvik::text
