#include "MacIME/ScreenshotTranslate/ScreenshotBar.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <filesystem>
#include <fstream>

#include "IMECore/L10n/L10n.h"
#include "MacIME/Panels/PanelRender.h"
#include "MacIME/Panels/QtTextMeasurer.h"
#include "MacIME/Panels/Tests/FakeTextMeasurer.h"
#include "MacIME/ScreenshotTranslate/ScreenshotBarView.h"
#include "MacIME/ScreenshotTranslate/ScreenshotBarWidget.h"
#include "MacIME/ScreenshotTranslate/Tests/ShotFixture.h"

namespace torvik::shottest {
namespace {

using Button = ScreenshotBarView::Button;

TEST(ScreenshotBarView, SixButtonsInOrderOnlyTranslateBoldAndBusyOnlySwapsTheLeadingSymbol) {
  L10n::setLanguage("zh-Hans");
  test::FakeTextMeasurer measurer;
  const PanelDrawing idle = ScreenshotBarView::draw(false, measurer);
  const PanelDrawing busy = ScreenshotBarView::draw(true, measurer);
  struct Expected {
    Button button;
    std::string help;
  };
  const std::vector<Expected> expected = {
      {Button::translate, "翻译截图里的文字"},
      {Button::image, "把截图里的文字原地换成译文，排版不变"},
      {Button::extract, "把截图里的文字认出来，方便复制"},
      {Button::summary, "用大白话总结截图里的内容"},
      {Button::ask, "把截图里的文字交给 AI，在窗口里回答，可以接着追问"},
      {Button::close, "不用了"},
  };
  ASSERT_EQ(idle.regions.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].help);
    EXPECT_EQ(idle.regions[i].key.index, static_cast<int>(expected[i].button));
    EXPECT_EQ(idle.regions[i].help, expected[i].help);
    // The same buttons in the same places while busy: they stay live.
    EXPECT_EQ(busy.regions[i].rect, idle.regions[i].rect);
  }
  std::vector<std::string> bold;
  std::vector<std::string> symbols;
  for (const auto& item : idle.items) {
    if (const auto* text = std::get_if<TextItem>(&item)) {
      if (text->weight == FontWeight::bold) bold.push_back(text->text);
    }
    if (const auto* symbol = std::get_if<SymbolItem>(&item)) symbols.push_back(symbol->name);
  }
  EXPECT_EQ(bold, (std::vector<std::string>{"翻译"}));
  EXPECT_EQ(symbols, (std::vector<std::string>{"camera.viewfinder", "xmark"}));
  const auto* lead = std::get_if<SymbolItem>(&busy.items[1]);
  ASSERT_NE(lead, nullptr);
  EXPECT_EQ(lead->name, "hourglass");
  // 翻译 at 12 points is 24 wide, inset 9 and 5: 42 by 22, after 2 + 10 + the 11-point symbol
  // (11 by 5.5) + 2.
  EXPECT_EQ(idle.regions[0].rect, (Rect{{25, 0}, {42, 22}}));
}

// The bar as the user sees it, with the real fonts; kept for a look (TORVIK_RENDER_DIR).
TEST(ScreenshotBarView, RendersAGreenPillAndAClickRunsOnlyItsOwnSetAction) {
  L10n::setLanguage("zh-Hans");
  ScreenshotBarModel model;
  std::vector<std::string> pressed;
  model.onImage = [&] { pressed.push_back("image"); };
  model.onClose = [&] { pressed.push_back("close"); };
  ScreenshotBarWidget widget(model, QtTextMeasurer::shared());
  const QImage image = renderView(widget, 2);
  ASSERT_FALSE(image.isNull());
  const QColor inside = image.pixelColor(2 * 4, image.height() / 2);
  EXPECT_NEAR(inside.greenF(), 0.66, 0.05);
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
  if (const char* dir = std::getenv("TORVIK_RENDER_DIR")) {
    EXPECT_TRUE(image.save(
        QString::fromStdString((std::filesystem::path(dir) / "screenshot-bar.png").string())));
    model.setBusy(true);
    EXPECT_TRUE(renderView(widget, 2).save(
        QString::fromStdString((std::filesystem::path(dir) / "screenshot-bar-busy.png").string())));
  }
  // Unset actions (translate, extract, summary, ask) do nothing.
  for (const auto& region : widget.drawing().regions) widget.activate(region);
  EXPECT_EQ(pressed, (std::vector<std::string>{"image", "close"}));
}

// The card, as the bar's actions open it.
class RecordingCard final : public TranslateCardFlows {
 public:
  void showCard(TranslateCardRequest request) override { cards.push_back(std::move(request)); }
  void showCardMessage(std::string title, const platform::Rect& anchor, bool failed,
                       std::string message) override {
    messages.push_back({std::move(title), anchor, failed, std::move(message)});
  }
  struct Message {
    std::string title;
    platform::Rect anchor;
    bool failed;
    std::string message;
  };
  std::vector<TranslateCardRequest> cards;
  std::vector<Message> messages;
};

class FakeBarWindow final : public ScreenshotBarWindow {
 public:
  void show(const platform::Rect& anchor, double gap, bool above) override {
    shown = true;
    preferAbove = above;
    frame_ = {{anchor.minX(), anchor.minY() - gap - 30}, {300, 30}};
  }
  void orderOut() override { shown = false; }
  [[nodiscard]] bool visible() const override { return shown; }
  [[nodiscard]] platform::Rect frame() const override { return frame_; }
  bool shown = false;
  bool preferAbove = false;

 private:
  platform::Rect frame_{};
};

QImage picture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

struct BarFixture {
  std::shared_ptr<RecordingCard> card = std::make_shared<RecordingCard>();
  std::unique_ptr<platform::DispatchQueue> work = platform::DispatchQueue::makeSerial("test.bar");
  FakeBarWindow* window = nullptr;
  std::string recognised;
  std::vector<platform::Rect> captured;
  bool captureFails = false;
  int dismissed = 0;
  struct Opened {
    QSize size;
    std::optional<QRect> region;
  };
  std::vector<Opened> opened;
  struct Asked {
    std::string question;
    platform::Rect caret;
    std::optional<int32_t> pid;
  };
  std::vector<Asked> asked;
  std::shared_ptr<ScreenshotBar> bar;

  BarFixture() {
    TranslateCardFlows::setShared(card);
    auto owned = std::make_unique<FakeBarWindow>();
    window = owned.get();
    ScreenshotBar::Environment e;
    e.window = std::move(owned);
    e.work = work.get();
    e.captureScreen = [this](const platform::Rect& rect, std::function<void(QImage)> done) {
      captured.push_back(rect);
      done(captureFails ? QImage() : picture(400, 200));
    };
    e.recognizeText = [this](const QImage&) -> std::optional<std::string> {
      if (recognised.empty()) return std::nullopt;
      return recognised;
    };
    e.openImage = [this](QImage image, std::optional<QRect> region, const platform::Rect&) {
      opened.push_back({image.size(), region});
    };
    e.ask = [this](const std::string& q, const platform::Rect& caret, std::optional<int32_t> pid) {
      asked.push_back({q, caret, pid});
    };
    e.frontmostPid = [] { return std::optional<int32_t>(4242); };
    bar = std::make_shared<ScreenshotBar>(std::move(e));
    bar->wire();
    bar->setDismissShotTool([this] { ++dismissed; });
  }
  ~BarFixture() { TranslateCardFlows::setShared(nullptr); }

  bool settled() const { return !bar->model().busy(); }
};

const platform::Rect kShotRegion{{100, 300}, {400, 200}};

TEST(ScreenshotBar, TextActionsOpenTheCardBelowWhereTheBarWas) {
  L10n::setLanguage("zh-Hans");
  struct Case {
    std::string name;
    TranslateCardMode pressed;
    std::string recognised;
    std::string title;
    TranslateCardMode mode;
    bool withPicture;
  };
  const std::string nineteen(19, 'a');
  const std::string twenty(20, 'a');
  const std::vector<Case> cases = {
      {"translate", TranslateCardMode::translate, "Hello", "截图翻译", TranslateCardMode::translate,
       false},
      {"translate with no text shows it as extracted", TranslateCardMode::translate, "", "截图翻译",
       TranslateCardMode::extract, false},
      {"extract", TranslateCardMode::extract, "Hello", "截图里的文字", TranslateCardMode::extract,
       false},
      {"summary of 19 characters sends the picture", TranslateCardMode::summary, nineteen,
       "截图总结", TranslateCardMode::summary, true},
      {"summary of 20 does not", TranslateCardMode::summary, twenty, "截图总结",
       TranslateCardMode::summary, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BarFixture f;
    f.recognised = c.recognised;
    f.bar->showBar(DetectedShot::ofRegion(kShotRegion), kShotRegion);
    const platform::Rect barFrame = f.window->frame();
    f.bar->runShot(c.pressed);
    EXPECT_TRUE(f.bar->model().busy());
    ASSERT_TRUE(pumpUntil([&] { return f.settled(); }));
    ASSERT_EQ(f.card->cards.size(), 1u);
    const auto& card = f.card->cards[0];
    EXPECT_EQ(card.title, c.title);
    EXPECT_EQ(card.mode, c.mode);
    EXPECT_EQ(card.source, c.recognised);
    EXPECT_EQ(card.anchor, barFrame);
    EXPECT_FALSE(card.replaceable);
    EXPECT_EQ(card.imageJPEG.has_value(), c.withPicture);
    // The region was captured once, the bar went, and then the other tool was sent away.
    EXPECT_EQ(f.captured, (std::vector<platform::Rect>{kShotRegion}));
    EXPECT_FALSE(f.window->shown);
    EXPECT_EQ(f.dismissed, 1);
    // The shot stays pending for another press.
    EXPECT_TRUE(f.bar->pendingShot().has_value());
  }
}

TEST(ScreenshotBar, WholeImageOpensTheWindowOrSaysTheCaptureFailed) {
  L10n::setLanguage("zh-Hans");
  {
    BarFixture f;
    f.bar->showBar(DetectedShot::ofRegion(kShotRegion), kShotRegion);
    f.bar->runImageShot();
    ASSERT_TRUE(pumpUntil([&] { return f.settled(); }));
    ASSERT_EQ(f.opened.size(), 1u);
    EXPECT_EQ(f.opened[0].size, QSize(400, 200));
    ASSERT_TRUE(f.opened[0].region.has_value());
    EXPECT_EQ(f.opened[0].region->size(), QSize(400, 200));
    EXPECT_EQ(f.dismissed, 1);
  }
  {
    BarFixture f;
    f.captureFails = true;
    f.bar->showBar(DetectedShot::ofRegion(kShotRegion), kShotRegion);
    const platform::Rect barFrame = f.window->frame();
    f.bar->runImageShot();
    ASSERT_TRUE(pumpUntil([&] { return f.settled(); }));
    EXPECT_TRUE(f.opened.empty());
    ASSERT_EQ(f.card->messages.size(), 1u);
    EXPECT_EQ(f.card->messages[0].title, "整图翻译");
    EXPECT_TRUE(f.card->messages[0].failed);
    EXPECT_EQ(f.card->messages[0].message, "没截到图，请再试一次");
    EXPECT_EQ(f.card->messages[0].anchor, barFrame);
  }
  {
    // A picture in memory has no region and no other tool to send away.
    BarFixture f;
    f.bar->showBar(DetectedShot::ofImage(picture(64, 32)), kShotRegion);
    f.bar->runImageShot();
    ASSERT_TRUE(pumpUntil([&] { return f.settled(); }));
    ASSERT_EQ(f.opened.size(), 1u);
    EXPECT_FALSE(f.opened[0].region.has_value());
    EXPECT_TRUE(f.captured.empty());
    EXPECT_EQ(f.dismissed, 0);
  }
}

TEST(ScreenshotBar, AskHandsTheTextToTheAskWindowAtTheBar) {
  L10n::setLanguage("zh-Hans");
  struct Case {
    std::string recognised;
    std::string question;
  };
  const std::vector<Case> cases = {
      {"Hello world", "这是一张截图里认出来的文字：\nHello world"},
      {" \n ", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recognised);
    BarFixture f;
    f.recognised = c.recognised;
    f.bar->showBar(DetectedShot::ofRegion(kShotRegion), kShotRegion);
    const platform::Rect barFrame = f.window->frame();
    f.bar->askAboutShot();
    ASSERT_TRUE(pumpUntil([&] { return f.settled(); }));
    ASSERT_EQ(f.asked.size(), 1u);
    EXPECT_EQ(f.asked[0].question, c.question);
    EXPECT_EQ(f.asked[0].caret, barFrame);
    EXPECT_EQ(f.asked[0].pid, std::optional<int32_t>(4242));
    EXPECT_FALSE(f.window->shown);
  }
}

TEST(ScreenshotBar, WithoutAPendingShotNothingStartsAndCloseOnlyHides) {
  BarFixture f;
  f.bar->runShot(TranslateCardMode::translate);
  f.bar->runImageShot();
  f.bar->askAboutShot();
  pumpUntil([] { return false; }, 10);
  EXPECT_FALSE(f.bar->model().busy());
  EXPECT_TRUE(f.card->cards.empty());
  EXPECT_TRUE(f.opened.empty());
  EXPECT_TRUE(f.asked.empty());

  f.bar->showBar(DetectedShot::ofRegion(kShotRegion), kShotRegion);
  EXPECT_TRUE(f.bar->barVisible());
  f.bar->model().onClose();
  EXPECT_FALSE(f.bar->barVisible());
  EXPECT_TRUE(f.bar->pendingShot().has_value());
  EXPECT_TRUE(f.captured.empty());
}

TEST(ScreenshotBar, ItsOwnPanelShowsTheBarBesideTheShotAndItsCrossHidesIt) {
  L10n::setLanguage("zh-Hans");
  auto bar = std::make_shared<ScreenshotBar>(ScreenshotBar::Environment{});
  bar->wire();
  EXPECT_FALSE(bar->barFrame().has_value());
  bar->showBar(DetectedShot::ofFile("/nonexistent/shot.png"), kShotRegion);
  ASSERT_TRUE(bar->barVisible());
  const auto frame = bar->barFrame();
  ASSERT_TRUE(frame.has_value());
  // Below the shot (y up: its top 8 points under the shot's bottom), at its left edge.
  EXPECT_NEAR(frame->maxY(), kShotRegion.minY() - 8, 1);
  EXPECT_NEAR(frame->minX(), kShotRegion.minX(), 1);
  EXPECT_GT(frame->size.width, 250);
  bar->model().onClose();
  EXPECT_FALSE(bar->barVisible());

  // Another tool's region: the bar goes above it, clear of the tool's own buttons, and a busy
  // bar of an earlier shot is free again.
  bar->model().setBusy(true);
  bar->showBar(DetectedShot::ofRegion(kShotRegion), kShotRegion);
  const auto above = bar->barFrame();
  ASSERT_TRUE(above.has_value());
  EXPECT_NEAR(above->minY(), kShotRegion.maxY() + 8, 1);
  EXPECT_FALSE(bar->model().busy());
  bar->hideBar();
}

TEST(ScreenshotBar, ReadsOnlyRegularPictureFilesOfBoundedSize) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("shot-bar-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const auto good = folder / "shot.png";
  ASSERT_TRUE(picture(30, 20).save(QString::fromStdString(good.string())));
  const auto link = folder / "link.png";
  std::filesystem::create_symlink(good, link);
  const auto text = folder / "notes.png";
  std::ofstream(text) << "not a picture";
  const auto empty = folder / "empty.png";
  std::ofstream{empty};
  // Sparse: past the limit without writing 64 MB.
  const auto huge = folder / "huge.png";
  std::filesystem::copy_file(good, huge);
  std::filesystem::resize_file(huge, ScreenshotBar::kMaxShotFileBytes + 1);
  struct Case {
    std::filesystem::path file;
    bool read;
  };
  const std::vector<Case> cases = {{good, true},   {link, false}, {text, false},
                                   {empty, false}, {huge, false}, {folder / "gone.png", false},
                                   {folder, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.string());
    const auto image = ScreenshotBar::readShotFile(c.file);
    EXPECT_EQ(image.has_value(), c.read);
    if (image) {
      EXPECT_EQ(image->size(), QSize(30, 20));
    }
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace torvik::shottest
