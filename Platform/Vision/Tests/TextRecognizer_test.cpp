#include "Vision/TextRecognizer.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <string>
#include <vector>

namespace torvik::platform {
namespace {

struct JoinCase {
  std::vector<std::string> words;
  std::string joined;
};

TEST(JoinedWords, DropsSpacesAroundChineseAndKeepsThemBetweenLatinWords) {
  const std::vector<JoinCase> cases = {
      {{"你", "好"}, "你好"},
      {{"hello", "world"}, "hello world"},
      {{"我", "有", "2", "个", "apple"}, "我有2个apple"},
      {{"Rimo", "10:27"}, "Rimo 10:27"},
      {{"好呀，", "我"}, "好呀，我"},
      {{"  ", "周六", "", " hi "}, "周六hi"},
      {{"café", "au"}, "café au"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(joinedWords(c.words), c.joined);
}

TEST(ChinesePunctuation, WidensAsciiMarksBesideChinese) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"那你周六来吗?顺便聊聊", "那你周六来吗？顺便聊聊"},
      {"王总:明早十点开会", "王总：明早十点开会"},
      {"昨天21:03", "昨天21:03"},
      {"周末徒步群(6)", "周末徒步群（6）"},
      {"(好的)", "（好的）"},
      {"f(x) = 1, ok?", "f(x) = 1, ok?"},
      {"好,走.", "好，走。"},
      {"v1.2 发布!", "v1.2 发布！"},
      {"", ""},
      // Control characters are no Chinese.
      {std::string("a\0;\x01,", 5), std::string("a\0;\x01,", 5)},
      {"\t(x)", "\t(x)"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(chinesePunctuation(in), out) << in;
}

// Lines drawn in the CJK font at screen size from x 20, one every `pitch` pixels from the
// baseline at `first`, dark on light or light on dark.
struct Page {
  QSize size;
  int pixels = 16;
  int first = 40;
  int pitch = 45;
  bool dark = false;
};
QImage drawn(const Page& page, const std::vector<QString>& lines) {
  QImage image(page.size, QImage::Format_RGB32);
  image.fill(page.dark ? QColor(28, 28, 28) : QColor(245, 245, 245));
  QPainter painter(&image);
  QFont font("Noto Sans CJK SC");
  font.setPixelSize(page.pixels);
  painter.setFont(font);
  painter.setPen(page.dark ? QColor(230, 230, 230) : Qt::black);
  for (size_t i = 0; i < lines.size(); ++i) {
    painter.drawText(20, page.first + static_cast<int>(i) * page.pitch, lines[i]);
  }
  return image;
}

// Two lines, light on dark or dark on light.
QImage drawn(bool dark) {
  return drawn({.size = {360, 110}, .pixels = 16, .first = 40, .pitch = 45, .dark = dark},
               {QString::fromUtf8("周六同学聚会定在老地方"), QStringLiteral("See you at seven")});
}

TEST(RecognizeTextLines, ReadsLightAndDarkThemesWithBoxesFromTheTop) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const auto lines = recognizeTextLines(drawn(dark), RecognitionLevel::accurate);
    ASSERT_TRUE(lines.has_value()) << lines.error();
    ASSERT_EQ(lines->size(), 2u);
    EXPECT_EQ((*lines)[0].text, "周六同学聚会定在老地方");
    EXPECT_EQ((*lines)[1].text, "See you at seven");
    // Baselines at y 40 and 85 of 110, glyphs about 16 high, text starting at x 20 of 360.
    EXPECT_NEAR((*lines)[0].top, 26.0 / 110, 0.05);
    EXPECT_NEAR((*lines)[1].top, 71.0 / 110, 0.05);
    for (const auto& line : *lines) {
      EXPECT_NEAR(line.minX, 20.0 / 360, 0.02);
      EXPECT_GT(line.height, 10.0 / 110);
      EXPECT_LT(line.height, 24.0 / 110);
      EXPECT_LT(line.minX, line.maxX);
    }
  }
}

// A plain sentence as a text field shows it: the sparse reading breaks such a line at the gaps
// inside characters like 三 and 点, and a fragment read alone loses its neighbours' context.
TEST(RecognizeTextLines, OneSentenceComesBackAsOneLine) {
  const QString sentence = QString::fromUtf8("我们明天下午三点在图书馆门口见面，请不要迟到。");
  const QImage image = drawn({.size = {760, 70}, .pixels = 24, .first = 44}, {sentence});
  const auto lines = recognizeTextLines(image, RecognitionLevel::accurate);
  ASSERT_TRUE(lines.has_value()) << lines.error();
  ASSERT_EQ(lines->size(), 1u);
  EXPECT_EQ((*lines)[0].text, sentence.toStdString());
  const auto glyphs = recognizeTextGlyphs(image, 2.0);
  ASSERT_TRUE(glyphs.has_value()) << glyphs.error();
  ASSERT_EQ(glyphs->size(), 1u);
  const auto& line = glyphs->front();
  EXPECT_EQ(line.text, sentence.toStdString());
  ASSERT_EQ(line.scalarBoxes.size(), static_cast<size_t>(sentence.size()));
  // The boxes are the picture's own pixels, left to right along the one baseline.
  EXPECT_NEAR(line.box.left, 20, 4);
  int previous = -1;
  for (const auto& box : line.scalarBoxes) {
    ASSERT_TRUE(box.has_value());
    EXPECT_GT(box->left, previous);
    EXPECT_GT(box->top, 10);
    EXPECT_LT(box->bottom, 60);
    previous = box->left;
  }
}

// A few misread characters are the recogniser's; a line read as other letters is not.
::testing::AssertionResult nearlyRead(const std::string& text, const QString& drawn) {
  const std::u32string read = QString::fromStdString(text).toStdU32String();
  const std::u32string truth = drawn.toStdU32String();
  size_t same = 0;
  for (size_t k = 0; k < std::min(read.size(), truth.size()); ++k) same += read[k] == truth[k];
  if (same + 3 >= truth.size()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "read " << text << " for " << drawn.toStdString();
}

// A page of Chinese and English lines. Read all at once, one line comes in pieces that overlap,
// one of its characters cut across its middle; every line has to come back once and whole.
TEST(RecognizeTextLines, EveryLineOfAMixedPageComesBack) {
  const std::vector<QString> sentences = {
      QString::fromUtf8("我们明天下午三点在图书馆门口见面，请不要迟到。"),
      QString::fromUtf8("周六同学聚会定在老地方，晚上七点，小王说他可能带女朋友来。"),
      QStringLiteral("The committee postponed the decision because several members were absent."),
      QString::fromUtf8("对了，上次你说想换工作，后来怎么样了？还在看机会，面了两家。"),
      QString::fromUtf8("新版本修复了输入法在部分应用中候选框位置不对的问题。"),
      QStringLiteral("Please make sure your password contains at least eight characters."),
  };
  constexpr int kRounds = 3;
  std::vector<QString> page;
  for (int round = 0; round < kRounds; ++round) page.insert(page.end(), sentences.begin(), sentences.end());
  const QImage image = drawn({.size = {1400, 900}, .pixels = 22, .first = 40, .pitch = 46}, page);
  const auto lines = recognizeTextLines(image, RecognitionLevel::accurate);
  ASSERT_TRUE(lines.has_value()) << lines.error();
  ASSERT_EQ(lines->size(), kRounds * sentences.size());
  for (size_t i = 0; i < lines->size(); ++i) {
    EXPECT_TRUE(nearlyRead((*lines)[i].text, sentences[i % sentences.size()])) << i;
  }
}

// A page drawn by another renderer (ImageMagick, the same sentences at 22 pixels), on which the
// whole-page reading takes the third line for English letters of a confidence of 9: read alone
// it comes back as Chinese.
TEST(RecognizeTextLines, ALineReadAsStrayLettersIsReadAgainAlone) {
  const QImage image(QStringLiteral(TORVIK_FIXTURE_DIR "/mixed-page.png"));
  ASSERT_FALSE(image.isNull());
  const std::vector<QString> sentences = {
      QString::fromUtf8("新版本修复了输入法在部分应用中候选框位置不对的问题。"),
      QStringLiteral("Please make sure your password contains at least eight characters."),
      QString::fromUtf8("我们明天下午三点在图书馆门口见面，请不要迟到。"),
      QString::fromUtf8("周六同学聚会定在老地方，晚上七点，小王说他可能带女朋友来。"),
      QStringLiteral("The committee postponed the decision because several members were absent."),
      QString::fromUtf8("对了，上次你说想换工作，后来怎么样了？还在看机会，面了两家。"),
  };
  const auto lines = recognizeTextLines(image, RecognitionLevel::accurate);
  ASSERT_TRUE(lines.has_value()) << lines.error();
  ASSERT_EQ(lines->size(), sentences.size());
  for (size_t i = 0; i < lines->size(); ++i) {
    EXPECT_TRUE(nearlyRead((*lines)[i].text, sentences[i])) << i;
  }
}

// Lines of one English paragraph are as high as their type whether or not their letters reach
// above or below the small letters, so the layout can tell they belong together.
TEST(RecognizeTextGlyphs, LatinLinesAreAsHighAsTheirType) {
  const std::vector<QString> paragraph = {
      QStringLiteral("The quick brown fox jumps over the lazy dog"),
      QStringLiteral("were absent."),
      QStringLiteral("on a new oven."),
  };
  const QImage image = drawn({.size = {620, 150}, .pixels = 22, .first = 36, .pitch = 40}, paragraph);
  const auto lines = recognizeTextGlyphs(image, 2.0);
  ASSERT_TRUE(lines.has_value()) << lines.error();
  ASSERT_EQ(lines->size(), paragraph.size());
  const int high = lines->front().box.bottom - lines->front().box.top;
  for (size_t i = 0; i < lines->size(); ++i) {
    const auto& line = (*lines)[i];
    // The recogniser runs the words of a line of small letters alone together ("onanew").
    EXPECT_TRUE(line.text.starts_with(paragraph[i].left(2).toStdString())) << line.text;
    EXPECT_NEAR(line.box.bottom - line.box.top, high, 0.12 * high) << line.text;
  }
}

TEST(RecognizeTextLines, BlankAndEmptyPictures) {
  QImage blank(200, 80, QImage::Format_RGB32);
  blank.fill(Qt::white);
  for (const auto level : {RecognitionLevel::accurate, RecognitionLevel::fast}) {
    const auto lines = recognizeTextLines(blank, level);
    ASSERT_TRUE(lines.has_value());
    EXPECT_TRUE(lines->empty());
  }
  EXPECT_FALSE(recognizeTextLines(QImage(), RecognitionLevel::accurate).has_value());
}

}  // namespace
}  // namespace torvik::platform

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
