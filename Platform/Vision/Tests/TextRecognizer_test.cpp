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

// Two lines drawn in the CJK font at screen size, light on dark or dark on light.
QImage drawn(bool dark) {
  QImage image(360, 110, QImage::Format_RGB32);
  image.fill(dark ? QColor(28, 28, 28) : QColor(245, 245, 245));
  QPainter painter(&image);
  QFont font("Noto Sans CJK SC");
  font.setPixelSize(16);
  painter.setFont(font);
  painter.setPen(dark ? QColor(230, 230, 230) : Qt::black);
  painter.drawText(20, 40, QString::fromUtf8("周六同学聚会定在老地方"));
  painter.drawText(20, 85, QStringLiteral("See you at seven"));
  return image;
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
  QImage image(760, 70, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    QFont font("Noto Sans CJK SC");
    font.setPixelSize(24);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(16, 44, sentence);
  }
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
  EXPECT_NEAR(line.box.left, 16, 4);
  int previous = -1;
  for (const auto& box : line.scalarBoxes) {
    ASSERT_TRUE(box.has_value());
    EXPECT_GT(box->left, previous);
    EXPECT_GT(box->top, 10);
    EXPECT_LT(box->bottom, 60);
    previous = box->left;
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
