#include "MacIME/ImageTranslate/ImageTranslate.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include "MacIME/ImageTranslate/ImageTranslateJob.h"

namespace torvik::ImageTranslate {
namespace {

Line at(std::string text, double x, double y, double w, double h) {
  return {std::move(text), {{x, y}, {w, h}}, {}};
}

std::vector<std::string> texts(const std::vector<Block>& blocks) {
  std::vector<std::string> out;
  for (const auto& b : blocks) out.push_back(b.text);
  return out;
}

TEST(ContainsHan, CountsTheUnifiedBlockAndExtensionA) {
  EXPECT_TRUE(containsHan("a你"));
  EXPECT_TRUE(containsHan("\xe3\x90\x80"));  // U+3400
  EXPECT_FALSE(containsHan("ひらがな，。"));
  EXPECT_FALSE(containsHan(""));
}

TEST(LatinWords, MatchesLettersApostrophesAndHyphensAndTrimsThem) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"Don't stop-", {"Don't", "stop"}},
      {"'quoted'", {"quoted"}},
      {"x2y", {"x", "y"}},
      {"你好世界", {}},
      {"点 OK 按钮", {"OK"}},
      {"it’s", {"it’s"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto n = QString::fromStdString(c.text).toStdU32String().size();
    std::vector<std::optional<Rect>> boxes;
    for (size_t i = 0; i < n; ++i) boxes.push_back(Rect{{10.0 * i, 0}, {10, 20}});
    std::vector<std::string> got;
    for (const auto& w : latinWords(c.text, boxes)) got.push_back(w.text);
    EXPECT_EQ(got, c.words);
  }
  // The box is the union of the characters' boxes; characters without one do not count.
  const std::vector<std::optional<Rect>> boxes = {std::nullopt, Rect{{5, 1}, {4, 9}},
                                                  Rect{{9, 0}, {6, 10}}, std::nullopt};
  const auto words = latinWords("'ab ", boxes);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0].rect, (Rect{{5, 0}, {10, 10}}));
  EXPECT_TRUE(latinWords("ab", {std::nullopt, std::nullopt}).empty());
}

TEST(Group, JoinsFragmentsOfOneBaselineIntoRows) {
  struct Case {
    std::string name;
    double secondX;  // the second fragment's left edge; the first spans 0 … 100, h = 20
    size_t blocks;
  };
  const std::vector<Case> cases = {
      {"gap of 1.4 h", 128, 1},
      {"gap of 1.6 h", 132, 2},
      {"starts 0.4 h inside", 92, 1},
      {"starts 0.6 h inside", 88, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto blocks = group({at("Sign", c.secondX, 100, 60, 20), at("Hello", 0, 100, 100, 20)});
    EXPECT_EQ(blocks.size(), c.blocks);
    if (c.blocks == 1) {
      EXPECT_EQ(blocks[0].text, "Hello Sign");
    }
  }
}

TEST(Group, StacksLikeRowsIntoBlocksAndJoinsChineseWithoutSpaces) {
  struct Case {
    std::string name;
    std::vector<Line> lines;
    std::vector<std::string> blocks;
  };
  const std::vector<Case> cases = {
      {"two Chinese lines",
       {at("第一行文字", 0, 100, 200, 20), at("第二行文字", 0, 74, 200, 20)},
       {"第一行文字第二行文字"}},
      {"Chinese then English",
       {at("第一行文字", 0, 100, 200, 20), at("second", 0, 74, 200, 20)},
       {"第一行文字 second"}},
      {"two English lines",
       {at("first line", 0, 100, 200, 20), at("second", 0, 74, 200, 20)},
       {"first line second"}},
      {"short last line ends the paragraph",
       {at("a long first line", 0, 100, 200, 20), at("end.", 0, 74, 120, 20),
        at("new paragraph here", 0, 48, 200, 20)},
       {"a long first line end.", "new paragraph here"}},
      {"taller one-line block, gap 0.7 h: refused",
       {at("Title text", 0, 100, 200, 24), at("body", 0, 66, 200, 20)},
       {"Title text", "body"}},
      {"taller one-line block, gap 0.5 h: joined",
       {at("Title text", 0, 100, 200, 24), at("body", 0, 70, 200, 20)},
       {"Title text body"}},
      {"third line off the pitch",
       {at("one", 0, 100, 200, 20), at("two", 0, 74, 200, 20), at("three", 0, 40, 200, 20)},
       {"one two", "three"}},
      {"two columns",
       {at("left one", 0, 100, 200, 20), at("right one", 400, 100, 200, 20),
        at("left two", 0, 74, 200, 20), at("right two", 400, 74, 200, 20)},
       {"left one left two", "right one right two"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texts(group(c.lines)), c.blocks);
  }
}

TEST(Group, MeasuresLineHeightPitchAndCentring) {
  const auto centred = group({at("centred one", 20, 100, 160, 20),
                              at("centred two", 0, 74, 200, 20), at("three", 10, 47, 180, 21)});
  ASSERT_EQ(centred.size(), 1u);
  EXPECT_TRUE(centred[0].centered);
  EXPECT_DOUBLE_EQ(centred[0].pitch, 26);
  EXPECT_DOUBLE_EQ(centred[0].lineHeight, 20);
  EXPECT_EQ(centred[0].rect, (Rect{{0, 47}, {200, 73}}));

  const auto aligned =
      group({at("one", 0, 100, 200, 20), at("two", 0, 74, 200, 20), at("three", 0, 48, 180, 20)});
  ASSERT_EQ(aligned.size(), 1u);
  EXPECT_FALSE(aligned[0].centered);

  const auto single = group({at("alone", 100, 100, 50, 20)});
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].pitch, 0);
  EXPECT_FALSE(single[0].centered);
  EXPECT_TRUE(group({}).empty());
}

TEST(Parse, ReadsNumberedLinesAndTheirVariants) {
  struct Case {
    std::string reply;
    bool complete;
    std::map<int64_t, std::string> expected;
  };
  const std::vector<Case> cases = {
      {"[1] Hello\n[2] World", true, {{1, "Hello"}, {2, "World"}}},
      {"[1] Hello\n[2] World", false, {{1, "Hello"}}},
      {"[1] Hello\n[2] World\n", false, {{1, "Hello"}, {2, "World"}}},
      {"【3】：你好", true, {{3, "你好"}}},
      {"［4］ abc", true, {{4, "abc"}}},
      {"- [2] x", true, {{2, "x"}}},
      {"• [7] y", true, {{7, "y"}}},
      {"[ 5 ]text", true, {{5, "text"}}},
      {"[+6] y", true, {{6, "y"}}},
      {"[-2] y", true, {{-2, "y"}}},
      {"[1] first\ncontinued", true, {{1, "first continued"}}},
      {"[1] first\n\ncontinued", true, {{1, "first continued"}}},
      {"[1] a\n[x] abc", true, {{1, "a [x] abc"}}},
      {"[1]", true, {{1, ""}}},
      {"[2] old\n[2] new", true, {{2, "new"}}},
      {"preamble\n[1] a", true, {{1, "a"}}},
      {"[99999999999999999999] a", true, {}},
      {"no numbers at all", true, {}},
      {"", true, {}},
      {"[1] 半句", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(parse(c.reply, c.complete), c.expected);
  }
}

TEST(NeedsTranslation, FollowsLettersAddressesAndTheTarget) {
  const LearningPair zhEn{};
  const LearningPair enZh{LangCode::en, LangCode::zh};
  struct Case {
    std::string text;
    LangCode target;
    LearningPair pair;
    bool needed;
  };
  const std::vector<Case> cases = {
      {"12:30", LangCode::zh, zhEn, false},
      {"A", LangCode::zh, zhEn, false},
      {"https://example.com", LangCode::zh, zhEn, false},
      {"www.example.com", LangCode::zh, zhEn, false},
      {"ftp://host", LangCode::zh, zhEn, false},
      {"see https://example.com now", LangCode::zh, zhEn, true},
      {"Create an account", LangCode::zh, zhEn, true},
      {"这是一个中文段落 with words", LangCode::zh, zhEn, false},
      {"你好 world", LangCode::en, zhEn, true},
      {"Hello", LangCode::en, zhEn, false},
      {"你好世界", LangCode::en, enZh, true},
      {"%%%% ----", LangCode::ja, zhEn, false},
      {"Hello there", LangCode::ja, zhEn, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(needsTranslation(c.text, c.target, c.pair), c.needed);
  }
}

Job::Environment fixedTarget(LangCode target) {
  return {.target = [target](std::string_view) { return target; },
          .pair = [] { return LearningPair{}; }};
}

QImage whitePage() {
  QImage image(800, 600, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

TEST(Job, NumbersTheBlocksToTranslateAndMapsTheReplyBack) {
  Job job(whitePage(), fixedTarget(LangCode::zh));
  // Block 0 is a time (not translated), blocks 1 and 2 are English.
  const int64_t n = job.prepare({at("12:30", 0, 500, 60, 20), at("Sign in", 0, 400, 100, 20),
                                 at("Create an account", 0, 300, 200, 20)});
  ASSERT_EQ(n, 2);
  EXPECT_EQ(job.order(), (std::vector<size_t>{1, 2}));
  EXPECT_EQ(job.request(), "[1] Sign in\n[2] Create an account\n");
  EXPECT_EQ(job.translations("[0] x\n[1] 登录\n[2] 创建账户\n[3] 多余\n[-1] y", true),
            (std::map<int64_t, std::string>{{1, "登录"}, {2, "创建账户"}}));
  EXPECT_EQ(job.translations("[2] 创建账户\n[1] 登", false),
            (std::map<int64_t, std::string>{{2, "创建账户"}}));
}

TEST(Job, CutsTheRequestBetweenWholeBlocks) {
  Job job(whitePage(), fixedTarget(LangCode::zh));
  std::vector<Line> lines;
  const std::string body(2500, 'w');  // one word of 2500 letters per block
  for (int i = 0; i < 4; ++i) lines.push_back(at("block " + body, 0, 500 - 100.0 * i, 300, 20));
  ASSERT_EQ(job.prepare(lines), 4);
  const std::string request = job.request();
  EXPECT_EQ(request, "[1] block " + body + "\n[2] block " + body + "\n");
}

TEST(Job, NoTextAndNoPixelsTranslateNothing) {
  Job empty(whitePage(), fixedTarget(LangCode::zh));
  EXPECT_EQ(empty.prepare(std::vector<Line>{}), 0);
  EXPECT_EQ(empty.request(), "");
  EXPECT_TRUE(empty.translations("[1] x\n", true).empty());

  Job noPixels(QImage(), fixedTarget(LangCode::zh));
  EXPECT_EQ(noPixels.prepare({at("Sign in", 0, 400, 100, 20)}), 0);
  EXPECT_TRUE(noPixels.styles().empty());
}

TEST(Job, WorksOnAHugePictureScaledDown) {
  QImage huge(10000, 10000, QImage::Format_Grayscale8);
  huge.fill(255);
  Job job(std::move(huge), fixedTarget(LangCode::zh));
  EXPECT_LE(static_cast<int64_t>(job.image().width()) * job.image().height(), Job::kMaxPixels);
  EXPECT_EQ(job.image().width(), job.image().height());
  EXPECT_EQ(job.prepare(), 0);
  EXPECT_TRUE(job.blocks().empty());
}

TEST(Job, ListsWordsBlockByBlockLeftToRight) {
  Job job(whitePage(), fixedTarget(LangCode::zh));
  Line line = at("b a", 0, 400, 100, 20);
  line.words = {{"b", {{50, 400}, {10, 20}}}, {"a", {{0, 400}, {10, 20}}}};
  Line other = at("c", 0, 300, 100, 20);
  other.words = {{"c", {{0, 300}, {10, 20}}}};
  static_cast<void>(job.prepare({line, other}));
  std::vector<std::pair<std::string, size_t>> got;
  for (const auto& w : job.words()) got.emplace_back(w.word.text, w.block);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, size_t>>{{"a", 0}, {"b", 0}, {"c", 1}}));
}

TEST(Prompt, NamesTheTarget) {
  EXPECT_NE(prompt(LangCode::en).find("把每段翻译成英文："), std::string::npos);
  const std::string ja = prompt(LangCode::ja);
  EXPECT_NE(ja.find("把每段翻译成" + std::string(LangCode(LangCode::ja).promptName()) + "："),
            std::string::npos);
  EXPECT_TRUE(ja.ends_with("不要加任何解释。"));
}

}  // namespace
}  // namespace torvik::ImageTranslate
