#include "MacIME/PreviewRender/PreviewRender.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "IMECore/L10n/L10n.h"
#include "MacIME/Panels/CandidateBarWidget.h"
#include "MacIME/Panels/PanelRender.h"
#include "MacIME/Panels/QtTextMeasurer.h"
#include "MacIME/Panels/Tests/QtTestApp.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

namespace fs = std::filesystem;

const QColor kGrey(237, 237, 237);  // 0.93 of white

class PreviewRenderTest : public testing::Test {
 protected:
  PreviewRenderTest() {
    L10n::setLanguage("zh-Hans");
    model_.setItems(PreviewRender::items(std::vector<PreviewRender::SampleCandidate>{
        {"你好", "hello"}, {"拟好", std::nullopt}, {"hello", std::nullopt, true}}));
    model_.setSelected(0);
  }
  ~PreviewRenderTest() override { L10n::resetForTesting(); }

  static QImage readBack(const fs::path& path) {
    return QImage(QString::fromStdString(path.string()), "PNG");
  }

  CandidateModel model_;
  CandidateBarWidget bar_{
      model_, std::make_shared<const CandidateBarView>(QtTextMeasurer::shared(),
                                                       [] { return LangCode(LangCode::en); })};
  test::TempFolder folder_;
};

TEST_F(PreviewRenderTest, TheBarIsWrittenAtItsFittingSizeOnATwelvePointGreyMargin) {
  const fs::path path = folder_ / "bar.png";
  PreviewRender::render(bar_, path);
  const QImage image = readBack(path);
  ASSERT_FALSE(image.isNull());
  // For a person to look at.
  fs::create_directories(TORVIK_PREVIEW_RENDER_DIR);
  PreviewRender::render(bar_, fs::path(TORVIK_PREVIEW_RENDER_DIR) / "candidate_bar.png");

  const QSize fitting = bar_.sizeHint();
  EXPECT_EQ(image.size(), fitting + QSize(24, 24));
  for (const QPoint p :
       {QPoint(0, 0), QPoint(image.width() - 1, image.height() - 1), QPoint(11, image.height() / 2),
        QPoint(image.width() / 2, 11), QPoint(image.width() - 12, image.height() / 2),
        QPoint(image.width() / 2, image.height() - 12)}) {
    SCOPED_TRACE(testing::Message() << p.x() << "," << p.y());
    EXPECT_EQ(image.pixelColor(p), kGrey);
  }
  // Inside the margin lies the bar as the panels draw it, composed over the grey.
  const QImage bar = renderView(bar_);
  int opaque = 0;
  for (int y = 0; y < bar.height(); y += 3) {
    for (int x = 0; x < bar.width(); x += 3) {
      const QColor drawn = bar.pixelColor(x, y);
      if (drawn.alpha() != 255) continue;
      ++opaque;
      EXPECT_EQ(image.pixelColor(x + 12, y + 12), drawn) << x << "," << y;
    }
  }
  EXPECT_GT(opaque, bar.width() * bar.height() / 20);
}

TEST_F(PreviewRenderTest, ASecondRenderReplacesTheFileAndAMissingFolderWritesNothing) {
  const fs::path path = folder_ / "bar.png";
  PreviewRender::render(bar_, path);
  const QSize first = readBack(path).size();
  model_.setItems(PreviewRender::items(std::vector<PreviewRender::SampleCandidate>{
      {"你好", "hello"}, {"拟好", std::nullopt}, {"泥嚎", std::nullopt}, {"你号", std::nullopt}}));
  PreviewRender::render(bar_, path);
  const QSize second = readBack(path).size();
  EXPECT_GT(second.width(), first.width());
  EXPECT_EQ(second, bar_.sizeHint() + QSize(24, 24));

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  PreviewRender::render(bar_, folder_ / "missing" / "bar.png");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(fs::exists(folder_ / "missing"));
}

TEST(PreviewRenderCells, BuildersNumberAndFilterAsTheModesNeed) {
  const std::vector<PreviewRender::SampleCandidate> table = {
      {"一", "one"}, {"二", "two"},   {"三", std::nullopt}, {"四", "four"}, {"五", "five"},
      {"六", "six"}, {"七", "seven"}, {"八", "eight", false, "常用"}, {"九", "nine"}};
  struct Case {
    int64_t start;
    bool labels;
    bool learning;
    std::vector<CandidateItem> expected;
  };
  const Case cases[] = {
      {7,
       true,
       true,
       {{.id = 7, .label = "1", .text = "八", .gloss = "eight", .note = "常用"},
        {.id = 8, .label = "2", .text = "九", .gloss = "nine"}}},
      {2,
       false,
       false,
       {{.id = 2, .text = "三"},
        {.id = 3, .text = "四"},
        {.id = 4, .text = "五"},
        {.id = 5, .text = "六"},
        {.id = 6, .text = "七"},
        {.id = 7, .text = "八", .note = "常用"},
        {.id = 8, .text = "九"}}},
      {9, true, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    EXPECT_EQ(PreviewRender::page(table, c.start, c.labels, c.learning), c.expected);
  }
  EXPECT_EQ(PreviewRender::page(table, 0, true, true).size(), 7u);

  const std::vector<CandidateItem> cells = {{.id = 40,
                                             .label = "x",
                                             .text = "好",
                                             .gloss = "good",
                                             .note = "n",
                                             .isEnglish = true,
                                             .meaning = "m"}};
  EXPECT_EQ(PreviewRender::renumbered(cells),
            (std::vector<CandidateItem>{
                {.id = 40, .label = "1", .text = "好", .gloss = "good", .note = "n"}}));

  EXPECT_EQ(PreviewRender::median({}), 0);
  EXPECT_EQ(PreviewRender::median({3, 1, 2}), 2);
  EXPECT_EQ(PreviewRender::median({4, 1, 3, 2}), 3);  // the upper one of an even count
}

}  // namespace
}  // namespace torvik

namespace torvik {
namespace {

TEST(BarAndToastPreviews, WriteEveryNamedFileAndTheToastInBothForms) {
  test::TempFolder folder;
  ASSERT_EQ(PreviewRender::runIfRequested(
                std::vector<std::string>{"--update-toast-preview", folder.path().string()}),
            0);
  ASSERT_EQ(PreviewRender::runIfRequested(
                std::vector<std::string>{"--candidate-preview", folder.path().string()}),
            0);
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    ++files;
  }
  EXPECT_EQ(files, 31u);
  for (const char* name : {"update_toast.png", "update_toast_mandatory.png"}) {
    SCOPED_TRACE(name);
    const QImage toast(QString::fromStdString((folder / name).string()), "PNG");
    ASSERT_FALSE(toast.isNull());
    // 300 points of toast, 10 of padding and 12 of grey margin on each side.
    EXPECT_EQ(toast.width(), 300 + 2 * 10 + 2 * 12);
    // The "立即更新" capsule near the bottom right is the accent green.
    bool green = false;
    for (int x = toast.width() - 80; x < toast.width() - 30 && !green; ++x) {
      const QColor c = toast.pixelColor(x, toast.height() - 12 - 10 - 12 - 6);
      green = c.green() > 150 && c.red() < 80 && c.blue() < 140;
    }
    EXPECT_TRUE(green);
  }
  const QImage ordinary(QString::fromStdString((folder / "update_toast.png").string()), "PNG");
  const QImage mandatory(QString::fromStdString((folder / "update_toast_mandatory.png").string()),
                         "PNG");
  EXPECT_NE(ordinary, mandatory);  // the title differs
  // For a person to look at.
  std::filesystem::create_directories(TORVIK_PREVIEW_RENDER_DIR);
  std::filesystem::copy_file(folder / "update_toast.png",
                             std::filesystem::path(TORVIK_PREVIEW_RENDER_DIR) / "update_toast.png",
                             std::filesystem::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace torvik
