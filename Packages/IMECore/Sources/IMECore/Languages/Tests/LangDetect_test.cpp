#include "IMECore/Languages/LangDetect.h"

#include <gtest/gtest.h>

#include <string>

namespace torvik {
namespace {

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(LangDetect, Decisions) {
  struct Case {
    std::string text;
    std::optional<LangCode> expected;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {" \n\t\u3000\r\n", std::nullopt},
      {"123, 456! (7.8)", std::nullopt},
      {"오늘 날씨가 정말 좋네요 天氣", LangCode::ko},
      {repeated("漢", 18) + "のに", LangCode::ja},  // two kana in twenty
      {repeated("漢", 10) + "の", LangCode::zh},    // one kana in eleven is not enough
      {"我今天学习English单词很开心", LangCode::zh},
      {"你好世界喔 Hello", LangCode::zh},  // equal counts go to Chinese
      {"I love 猫 very much", LangCode::en},
      {"Привет, как дела?", LangCode::ru},
      {"Привет hello world how are you", LangCode::en},
      {"Καλημέρα κόσμε", LangCode::el},
      {"مرحبا بالعالم", LangCode::ar},
      {"สวัสดีครับ", LangCode::th},
      {"नमस्ते दुनिया", LangCode::hi},
      {"שלום עולם", LangCode::he},
      {"¿Dónde está?", LangCode::es},
      {"man\u0303ana", LangCode::es},  // n plus combining tilde
      {"Ça va", LangCode::fr},
      {"C\u0327a va", LangCode::fr},
      {"L\u2019homme", LangCode::fr},
      {"c'est", LangCode::fr},
      {"Qu'il vienne", LangCode::fr},
      {"tre\u0300s bien", LangCode::fr},
      {"Bonjour mon ami", LangCode::en},  // none of the listed words
      {"la que de", LangCode::es},        // Spanish and French tie
      {"Vamos a la playa con los amigos", LangCode::es},
      {"Je pense que vous avez raison", LangCode::fr},
      {"The cat is on the mat", LangCode::en},
      {"\xff\xfe abc", LangCode::en},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(LangDetect::dominant(c.text), c.expected);
  }
}

TEST(LangDetect, TwoScriptsAtHalfEachGiveOneOfThem) {
  const auto got = LangDetect::dominant("привет שלומים");
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(*got == LangCode::ru || *got == LangCode::he);
  EXPECT_EQ(LangDetect::dominant("привет שלומים"), got);
}

}  // namespace
}  // namespace torvik
