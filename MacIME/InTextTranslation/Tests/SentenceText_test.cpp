#include "MacIME/InTextTranslation/SentenceText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace torvik {
namespace {

using Stretch = SentenceText::Stretch;

TEST(SentenceText, TerminatorsAreTheSevenSentenceEnds) {
  struct Case {
    std::string_view character;
    bool ends;
  };
  const Case cases[] = {
      {"。", true}, {"！", true},  {"？", true},  {"!", true},   {"?", true},  {"\n", true},
      {"…", true},  {".", false},  {"；", false}, {";", false},  {"，", false}, {"\r\n", false},
      {"", false},  {"……", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.character);
    EXPECT_EQ(SentenceText::isTerminator(c.character), c.ends);
  }
}

TEST(SentenceText, LastLengthTailAndSpanOverOneTable) {
  const std::string longSentence = [] {
    std::string s;
    for (int i = 0; i < 150; ++i) s += i < 50 ? "甲" : "乙";
    return s;
  }();
  const std::string hundred = [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "乙";
    return s;
  }();
  struct Case {
    std::string text;
    std::optional<std::string> last;
    int64_t length;  // of `last`, or of the text when there is none
    std::optional<Stretch> tail;
    std::optional<Stretch> span;  // wholeBox false
  };
  const Case cases[] = {
      {"今天天气很好。", "今天天气很好", 6, Stretch{"今天天气很好", "今天天气很好。"},
       Stretch{"今天天气很好。", "今天天气很好。"}},
      {"你好。今天很好！", "今天很好", 4, Stretch{"今天很好", "今天很好！"},
       Stretch{"你好。今天很好！", "你好。今天很好！"}},
      // The ASCII full stop does not end a sentence; for span() one followed by a space does.
      {"Hello. 你好", "Hello. 你好", 3, Stretch{"Hello. 你好", "Hello. 你好"},
       Stretch{"你好", "你好"}},
      {"Good morning!", std::nullopt, 2, std::nullopt, std::nullopt},
      {"  。！ \n", std::nullopt, 0, std::nullopt, std::nullopt},
      {"", std::nullopt, 0, std::nullopt, std::nullopt},
      {"我有2个apple", "我有2个apple", 5, Stretch{"我有2个apple", "我有2个apple"},
       Stretch{"我有2个apple", "我有2个apple"}},
      {"我用iPhone15拍照", "我用iPhone15拍照", 5,
       Stretch{"我用iPhone15拍照", "我用iPhone15拍照"},
       Stretch{"我用iPhone15拍照", "我用iPhone15拍照"}},
      // Semicolons do not end the sentence, but end span()'s stretch.
      {"先吃饭；再睡觉", "先吃饭；再睡觉", 6, Stretch{"先吃饭；再睡觉", "先吃饭；再睡觉"},
       Stretch{"先吃饭；再睡觉", "先吃饭；再睡觉"}},
      {"ok; 再见", "ok; 再见", 3, Stretch{"ok; 再见", "ok; 再见"}, Stretch{"再见", "再见"}},
      // A line break ends the sentence; span() keeps to the last line.
      {"第一行\n第二行 ", "第二行", 3, Stretch{"第二行", "第二行 "}, Stretch{"第二行", "第二行 "}},
      {"中文\nonly latin", std::nullopt, 4, std::nullopt, std::nullopt},
      {"他说……好吧…", "好吧", 2, Stretch{"好吧", "好吧…"}, Stretch{"他说……好吧…", "他说……好吧…"}},
      // The last 100 characters of a longer sentence.
      {longSentence + "。", hundred, 100, Stretch{hundred, hundred + "。"},
       Stretch{longSentence + "。", longSentence + "。"}},
      // Invalid bytes are characters of their own, never a Han one.
      {"\xff\xfe", std::nullopt, 0, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SentenceText::last(c.text), c.last);
    EXPECT_EQ(SentenceText::length(c.last.value_or(c.text)), c.length);
    EXPECT_EQ(SentenceText::tail(c.text), c.tail);
    EXPECT_EQ(SentenceText::span(c.text, false), c.span);
  }
}

TEST(SentenceText, SpanOfTheWholeBoxAndLongBoxesThatFallBackToTail) {
  EXPECT_EQ(SentenceText::span("Dear Li,\n你好", true), (Stretch{"你好", "你好"}));
  EXPECT_EQ(SentenceText::span("中文\nonly latin", true),
            (Stretch{"中文\nonly latin", "中文\nonly latin"}));
  std::string box(801, 'a');
  box += "。最后一句";
  EXPECT_EQ(SentenceText::span(box, false), (Stretch{"最后一句", "最后一句"}));
}

}  // namespace
}  // namespace torvik
