#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <cstdio>

#include "MacIME/ImageTranslate/ImageTranslate.h"
#include "MacIME/ImageTranslate/ImageTranslateJob.h"

namespace torvik::ImageTranslate {
namespace {

Job::Environment toChinese() {
  return {.target = [](std::string_view) { return LangCode(LangCode::zh); },
          .pair = [] { return LearningPair{}; }};
}

// A page drawn in the CJK font: each entry is one line at (x, baseline) in the y-down pixels of
// the page at scale 1, with its pixel size.
struct Drawn {
  std::string text;
  int x, baseline, size;
};

QImage drawnPage(const std::vector<Drawn>& lines, QSize size, double scale, bool dark) {
  QImage image(size * scale, QImage::Format_RGB32);
  image.fill(dark ? QColor(32, 33, 36) : QColor(250, 250, 250));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(dark ? QColor(232, 234, 237) : QColor(32, 33, 36));
  for (const auto& l : lines) {
    QFont font("Noto Sans CJK SC");
    font.setPixelSize(static_cast<int>(l.size * scale));
    painter.setFont(font);
    painter.drawText(QPointF(l.x * scale, l.baseline * scale), QString::fromStdString(l.text));
  }
  painter.end();
  // As a capture of a screen of that density carries it.
  image.setDevicePixelRatio(scale);
  return image;
}

// The share of the expected characters (spaces left out) found, in order, in the text read.
double characterAccuracy(const std::string& expected, const std::string& read) {
  QString e = QString::fromStdString(expected);
  QString r = QString::fromStdString(read);
  e.remove(' ');
  r.remove(' ');
  if (e.isEmpty()) return 1;
  // The longest common subsequence, over characters.
  std::vector<int> previous(static_cast<size_t>(r.size()) + 1, 0);
  for (const QChar c : e) {
    std::vector<int> row(previous.size(), 0);
    for (qsizetype j = 0; j < r.size(); ++j) {
      row[j + 1] = c == r[j] ? previous[j] + 1 : std::max(row[j], previous[j + 1]);
    }
    previous = std::move(row);
  }
  return static_cast<double>(previous.back()) / e.size();
}

std::string joined(const std::vector<Block>& blocks) {
  std::string all;
  for (const auto& b : blocks) all += b.text + "|";
  return all;
}

// A settings page: a centred title, a two-line English paragraph, a Chinese paragraph of two
// lines, and a button.
const std::vector<Drawn> kSettingsPage = {
    {"Account settings", 230, 50, 26},
    {"Your password must contain at least", 40, 110, 16},
    {"eight characters and one number.", 40, 132, 16},
    {"修改密码后需要重新登录所有设备，", 40, 190, 16},
    {"请确认你已经保存了重要的资料。", 40, 212, 16},
    {"Save changes", 40, 270, 16},
};
const std::vector<std::string> kSettingsBlocks = {
    "Account settings",
    "Your password must contain at least eight characters and one number.",
    "修改密码后需要重新登录所有设备，请确认你已经保存了重要的资料。",
    "Save changes",
};

TEST(Recognition, ReadsGeneratedPagesIntoTheirBlocks) {
  struct Case {
    std::string name;
    double scale;
    bool dark;
  };
  const std::vector<Case> cases = {
      {"1x light", 1, false}, {"1x dark", 1, true}, {"2x light", 2, false}, {"2x dark", 2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage page = drawnPage(kSettingsPage, {640, 300}, c.scale, c.dark);
    const auto blocks = group(recognize(page));
    ASSERT_EQ(blocks.size(), kSettingsBlocks.size()) << joined(blocks);
    double sum = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
      const double accuracy = characterAccuracy(kSettingsBlocks[i], blocks[i].text);
      sum += accuracy;
      EXPECT_GE(accuracy, 0.9) << blocks[i].text;
    }
    std::printf("recognition %s: %zu blocks, %.1f %% of characters\n", c.name.c_str(),
                blocks.size(), 100 * sum / static_cast<double>(blocks.size()));
    EXPECT_EQ(blocks[1].lines.size(), 2u);
    EXPECT_GT(blocks[1].pitch, 0);
    // Words carry boxes inside their line, in picture pixels.
    const Line& first = blocks[1].lines.front();
    ASSERT_FALSE(first.words.empty());
    EXPECT_EQ(first.words.front().text, "Your");
    EXPECT_GE(first.words.front().rect.minX(), first.rect.minX() - 1);
    EXPECT_LE(first.words.front().rect.maxX(), first.rect.midX());
    EXPECT_TRUE(blocks[2].lines.front().words.empty());
  }
}

TEST(Recognition, APictureWithoutTextGivesNoBlocks) {
  QImage blank(320, 200, QImage::Format_RGB32);
  blank.fill(QColor(240, 240, 240));
  EXPECT_TRUE(recognize(blank).empty());
  EXPECT_TRUE(recognize(QImage()).empty());
}

TEST(Render, PaintsTheTranslationThatReadsBack) {
  const QImage page = drawnPage(kSettingsPage, {640, 300}, 1, false);
  static_cast<void>(page.save(TORVIK_RENDER_DIR "/settings-page.png"));
  Job job(page, toChinese());
  ASSERT_EQ(job.prepare(), 3);  // the Chinese paragraph stays
  const std::string reply = "[1] 账户设置\n[2] 密码至少要有八个字符和一个数字。\n[3] 保存更改\n";
  const auto translations = job.translations(reply, true);
  ASSERT_EQ(translations.size(), 3u);
  const QImage painted = render(page, job.blocks(), job.styles(), translations);
  ASSERT_EQ(painted.size(), page.size());
  static_cast<void>(painted.save(TORVIK_RENDER_DIR "/translated-settings.png"));
  const auto read = group(recognize(painted));
  const std::string all = joined(read);
  EXPECT_EQ(all.find("password"), std::string::npos) << all;
  for (const std::string expected : {"账户设置", "密码至少要有八个字符和一个数字。", "保存更改"}) {
    double best = 0;
    for (const auto& b : read) best = std::max(best, characterAccuracy(expected, b.text));
    EXPECT_GE(best, 0.85) << expected << " in " << all;
  }
  // The untranslated paragraph is left as it was.
  EXPECT_NE(all.find("请确认你已经保存了重要的资料"), std::string::npos) << all;
}

// The box of the pixels darker than mid-grey, in y-down pixels.
QRect darkBox(const QImage& image) {
  QRect box;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y).lightness() < 128) box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}

TEST(Render, LeavesThePictureAloneWithNothingToPaint) {
  const QImage page = drawnPage({{"Sign in to continue", 20, 40, 16}}, {240, 60}, 1, false);
  const QRect ink = darkBox(page);
  Line line{"Sign in to continue",
            {{static_cast<double>(ink.left()), 60.0 - ink.bottom() - 1},
             {static_cast<double>(ink.width()), static_cast<double>(ink.height())}},
            {}};
  const std::vector<Block> blocks = {{{line}, line.rect, line.rect.height(), 0, line.text, false}};
  const std::vector<Style> styles = {{{250, 250, 250}, {32, 33, 36}, 0.3}};
  const QImage expected = page.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  struct Case {
    std::string name;
    std::map<int64_t, std::string> translations;
  };
  const std::vector<Case> cases = {
      {"same text but case and spaces", {{0, "SIGN  IN to continue"}}},
      {"not a block", {{1, "登录"}, {-1, "登录"}}},
      {"empty", {{0, ""}}},
      {"nothing", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage painted = render(page, blocks, styles, c.translations);
    EXPECT_EQ(painted.convertToFormat(QImage::Format_ARGB32_Premultiplied), expected);
  }
  // A short translation covers the whole source in the ground colour and writes where it began.
  const QImage painted = render(page, blocks, styles, {{0, "登录"}});
  const QRect written = darkBox(painted);
  ASSERT_FALSE(written.isEmpty());
  EXPECT_LT(written.right(), ink.left() + ink.width() / 2);
  EXPECT_NEAR(written.center().y(), ink.center().y(), ink.height() / 4);
  EXPECT_NEAR(written.left(), ink.left(), 3);
  EXPECT_TRUE(render(QImage(), blocks, styles, {{0, "登录"}}).isNull());
}

TEST(LongestWord, MeasuresTheLongestRunBetweenSpacesAndCJK) {
  EXPECT_EQ(longestWord("中文没有词", 20, false), 0);
  EXPECT_EQ(longestWord("", 20, false), 0);
  EXPECT_DOUBLE_EQ(longestWord("a bb 中ccc中", 20, false), longestWord("ccc", 20, false));
  EXPECT_GT(longestWord("ccc", 20, false), longestWord("bb", 20, false));
  EXPECT_GT(longestWord("ccc", 40, false), longestWord("ccc", 20, false));
}

TEST(Render, ShrinksALongTranslationIntoItsFrame) {
  // A one-line block boxed in by a block on its right and one below: the translation must shrink.
  const QImage page = drawnPage({{"OK", 20, 40, 16}, {"Right", 90, 40, 16}, {"Below", 20, 80, 16}},
                                {200, 100}, 1, false);
  const auto lineAt = [](std::string t, double x, double y, double w) {
    Line l{std::move(t), {{x, y}, {w, 20}}, {}};
    return Block{{l}, l.rect, 20, 0, l.text, false};
  };
  const std::vector<Block> blocks = {lineAt("OK", 20, 56, 24), lineAt("Right", 90, 56, 40),
                                     lineAt("Below", 20, 16, 45)};
  const std::vector<Style> styles(3, Style{{250, 250, 250}, {32, 33, 36}, 0.3});
  const QImage painted = render(page, blocks, styles, {{0, "Extraordinarily"}});
  // Nothing is painted over the block on the right or the one below.
  for (int x = 88; x < 200; ++x) {
    for (int y = 0; y < 100; ++y) {
      ASSERT_EQ(painted.pixelColor(x, y), page.pixelColor(x, y)) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace torvik::ImageTranslate

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
