#include "MacIME/ScreenContext/ScreenContext.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QBuffer>
#include <QFont>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ScreenCaptureKit/WindowCapture.h"
#include "Foundation/Dispatch.h"
#include "IMECore/L10n/L10n.h"
#include "MacIME/ScreenContext/WindowChoice.h"

namespace torvik {
namespace {

using platform::ListedWindow;
using platform::Point;
using platform::Rect;

QImage filled(int width, int height, QColor colour = QColor(240, 240, 240)) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

// A window whose ground changes shade at each x of `edges` (each pane a little darker than the
// one to its right), from `fromRow` down to `toRow` (the whole height by default).
QImage panes(int width, int height, std::vector<int> edges, int fromRow = 0, int toRow = -1) {
  QImage image = filled(width, height, QColor(245, 245, 245));
  QPainter painter(&image);
  int shade = 245;
  for (auto it = edges.rbegin(); it != edges.rend(); ++it) {
    shade -= 12;
    painter.fillRect(0, fromRow, *it, (toRow < 0 ? height : toRow) - fromRow,
                     QColor(shade, shade, shade));
  }
  return image;
}

struct RegionCase {
  const char* name;
  QImage image;
  std::optional<PixelRect> region;
};

TEST(ChatRegion, FindsTheConversationRightOfTheRightmostDivider) {
  const std::vector<RegionCase> cases = {
      {"list and conversation", panes(960, 640, {277}), PixelRect{278, 0, 682, 640}},
      {"rail, list and conversation", panes(960, 640, {56, 277}), PixelRect{278, 0, 682, 640}},
      {"two dividers in the scanned band", panes(960, 640, {100, 300}),
       PixelRect{301, 0, 659, 640}},
      {"wider than the analysis width", panes(2400, 1600, {800}), PixelRect{802, 0, 1598, 1600}},
      {"no divider", filled(960, 640), std::nullopt},
      {"divider left of the band", panes(960, 640, {50}), std::nullopt},
      {"divider right of the band", panes(960, 640, {600}), std::nullopt},
      {"divider on too few rows", panes(960, 640, {277}, 0, 320), std::nullopt},
      {"200 wide", panes(200, 640, {60}), std::nullopt},
      {"201 wide", panes(201, 640, {60}), PixelRect{61, 0, 140, 640}},
      {"analysis height 150", panes(400, 150, {100}), std::nullopt},
      {"analysis height 151", panes(400, 151, {100}), PixelRect{101, 0, 299, 151}},
      {"scaled to analysis height 150", panes(2400, 300, {800}), std::nullopt},
      {"empty image", QImage(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ScreenContext::chatRegion(c.image), c.region);
  }
}

struct ScaleCase {
  int width, height;
  double maxSide;
  std::optional<QSize> size;
};

TEST(Scaled, ShrinksToTheLongerSideAndNeverEnlarges) {
  const std::vector<ScaleCase> cases = {
      {4000, 3000, 1024, QSize(1024, 768)},
      {600, 400, 900, QSize(600, 400)},
      {600, 400, 600, QSize(600, 400)},
      {300, 1200, 900, QSize(225, 900)},
      {10, 2000, 100, QSize(1, 100)},  // 0.5 rounds away from zero
      {10, 3000, 100, std::nullopt},   // 0.33 rounds to nothing
      {100, 100, 0, std::nullopt},
      {0, 0, 900, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const QImage image = c.width > 0 ? filled(c.width, c.height) : QImage();
    const auto result = ScreenContext::scaled(image, c.maxSide);
    ASSERT_EQ(result.has_value(), c.size.has_value());
    if (!result) continue;
    EXPECT_EQ(result->size(), *c.size);
    EXPECT_EQ(result->format(), QImage::Format_RGB32);
  }
}

TEST(UploadJPEG, BoundsTheShortSideTo768AndTheLongSideTo2048) {
  const std::vector<std::pair<QSize, QSize>> cases = {
      {QSize(4000, 3000), QSize(1024, 768)}, {QSize(3000, 1000), QSize(2048, 683)},
      {QSize(600, 400), QSize(600, 400)},    {QSize(300, 1200), QSize(300, 1200)},
      {QSize(1000, 5000), QSize(410, 2048)},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(std::to_string(in.width()) + "x" + std::to_string(in.height()));
    const auto jpeg = ScreenContext::uploadJPEG(filled(in.width(), in.height()));
    ASSERT_TRUE(jpeg.has_value());
    ASSERT_GE(jpeg->size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>((*jpeg)[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>((*jpeg)[1]), 0xD8);
    QByteArray bytes(jpeg->data(), static_cast<qsizetype>(jpeg->size()));
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "JPEG");
    EXPECT_EQ(reader.size(), out);
  }
  EXPECT_FALSE(ScreenContext::uploadJPEG(QImage()).has_value());
}

ListedWindow window(int64_t pid, double x, double y, double w, double h, int64_t layer = 0) {
  return {.id = static_cast<uint64_t>(pid * 100 + static_cast<int64_t>(x)),
          .pid = pid,
          .frame = Rect{{x, y}, {w, h}},
          .layer = layer};
}

struct ChoiceCase {
  const char* name;
  std::vector<ListedWindow> windows;
  std::optional<int64_t> frontPid;
  std::optional<Point> mouse;
  std::optional<size_t> chosen;
};

TEST(WindowChoice, FrontWindowsThenTheMouseThenTheLargest) {
  constexpr int64_t own = 7;
  ListedWindow noPid = window(3, 0, 0, 800, 600);
  noPid.pid.reset();
  const std::vector<ChoiceCase> cases = {
      {"only our own windows", {window(own, 0, 0, 800, 600)}, own, Point{10, 10}, std::nullopt},
      {"too narrow and too low",
       {window(3, 0, 0, 240, 600), window(4, 0, 0, 800, 200)}, 3, std::nullopt, std::nullopt},
      {"just big enough", {window(3, 0, 0, 241, 201)}, 3, std::nullopt, 0},
      {"another layer", {window(3, 0, 0, 800, 600, 1)}, 3, std::nullopt, std::nullopt},
      {"no owner", {noPid}, std::nullopt, std::nullopt, std::nullopt},
      {"front process without a window takes the largest of the others",
       {window(3, 0, 0, 300, 300), window(4, 0, 0, 900, 700), window(5, 0, 0, 400, 400)}, 9,
       std::nullopt, 1},
      {"or the one under the mouse",
       {window(3, 0, 0, 300, 300), window(4, 500, 0, 900, 700)}, 9, Point{100, 100}, 0},
      {"no front process",
       {window(3, 0, 0, 300, 300), window(4, 0, 0, 900, 700)}, std::nullopt, std::nullopt, 1},
      {"mouse over the smaller front window",
       {window(3, 0, 0, 900, 700), window(3, 1000, 0, 300, 300), window(4, 0, 0, 1900, 900)}, 3,
       Point{1100, 100}, 1},
      {"mouse over neither front window",
       {window(3, 0, 0, 300, 300), window(3, 1000, 0, 900, 700)}, 3, Point{500, 900}, 1},
      {"mouse over another process's window only",
       {window(4, 0, 0, 1900, 900), window(3, 1000, 0, 300, 300), window(3, 0, 0, 500, 500)}, 3,
       Point{600, 600}, 2},
      {"equal areas: the first listed",
       {window(3, 0, 0, 600, 400), window(3, 1000, 0, 400, 600)}, 3, std::nullopt, 0},
      {"mouse on the far edge is outside",
       {window(3, 0, 0, 900, 700), window(3, 1000, 0, 300, 300)}, 3, Point{1300, 100}, 0},
      {"mouse on the near edge is inside",
       {window(3, 0, 0, 900, 700), window(3, 1000, 0, 300, 300)}, 3, Point{1000, 0}, 1},
      {"overlapping windows under the mouse: the front one",
       {window(3, 100, 100, 300, 300), window(3, 0, 0, 900, 700)}, 3, Point{150, 150}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WindowChoice::choose(c.windows, own, c.frontPid, c.mouse), c.chosen);
  }
}

// A desktop made of a fixed window list.
class FakeWindows final : public platform::WindowCapture {
 public:
  std::expected<platform::WindowListing, std::string> listing;
  std::expected<QImage, std::string> pixels = QImage();
  std::vector<uint64_t> grabbed;

  std::expected<platform::WindowListing, std::string> listWindows() override { return listing; }
  std::expected<QImage, std::string> grab(const ListedWindow& window) override {
    grabbed.push_back(window.id);
    return pixels;
  }
  std::optional<Point> mouseLocation() override { return Point{5, 5}; }
};

// Lines of text drawn at screen size.
QImage written(const std::vector<QString>& lines, int width = 420) {
  QImage image = filled(width, 24 * static_cast<int>(lines.size()) + 20, Qt::white);
  QPainter painter(&image);
  QFont font("Noto Sans CJK SC");
  font.setPixelSize(15);
  painter.setFont(font);
  painter.setPen(Qt::black);
  for (size_t i = 0; i < lines.size(); ++i) {
    painter.drawText(12, 28 + 24 * static_cast<int>(i), lines[i]);
  }
  return image;
}

// Runs the main queue until `done` or a minute has passed.
template <typename Predicate>
void runMainUntil(Predicate done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    if (platform::drainMainQueue() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

struct CaptureOutcome {
  std::optional<ScreenContext::Result<ScreenCapture>> result;
  bool onMainThread = false;
  int calls = 0;
};

CaptureOutcome captured(bool ocr, bool wait = true) {
  auto outcome = std::make_shared<CaptureOutcome>();
  ScreenContext::capture(ocr, [outcome](ScreenContext::Result<ScreenCapture> result) {
    outcome->result = std::move(result);
    outcome->onMainThread = platform::isMainThread();
    ++outcome->calls;
  });
  if (wait) runMainUntil([&] { return outcome->calls > 0; });
  return *outcome;
}

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L10n::sync("zh-Hans");
    fake_ = std::make_shared<FakeWindows>();
    const auto self = static_cast<int64_t>(::getpid());
    fake_->listing = platform::WindowListing{
        .windows = {window(self, 0, 0, 900, 700), window(42, 10, 10, 500, 400)},
        .frontPid = 42};
    platform::WindowCapture::setShared(fake_);
  }
  void TearDown() override { platform::WindowCapture::setShared(nullptr); }

  std::shared_ptr<FakeWindows> fake_;
};

TEST_F(CaptureTest, WithoutADisplayTheAnswerIsNoPermissionAtOnce) {
  platform::WindowCapture::setShared(nullptr);
  const char* display = std::getenv("DISPLAY");
  const std::string saved = display ? display : "";
  ::unsetenv("DISPLAY");
  const auto outcome = captured(true, false);
  if (!saved.empty()) ::setenv("DISPLAY", saved.c_str(), 1);
  ASSERT_EQ(outcome.calls, 1) << "completed before capture() returned";
  ASSERT_FALSE(outcome.result->has_value());
  EXPECT_EQ(outcome.result->error().kind, ScreenContext::Failure::noPermission);
  EXPECT_EQ(outcome.result->error().message(), "没有屏幕录制权限");
}

TEST_F(CaptureTest, FailuresOfTheDesktopReachTheCompletion) {
  struct Case {
    const char* name;
    std::function<void(FakeWindows&)> arrange;
    ScreenContext::Failure kind;
    std::string message;
  };
  const auto self = static_cast<int64_t>(::getpid());
  const std::vector<Case> cases = {
      {"listing fails", [](FakeWindows& f) { f.listing = std::unexpected("lost"); },
       ScreenContext::Failure::capture, "lost"},
      {"only our own panels",
       [self](FakeWindows& f) {
         f.listing = platform::WindowListing{.windows = {window(self, 0, 0, 900, 700)}};
       },
       ScreenContext::Failure::noWindow, "没找到聊天窗口"},
      {"the window is gone before its pixels are read",
       [](FakeWindows& f) { f.pixels = std::unexpected("the window is gone"); },
       ScreenContext::Failure::capture, "the window is gone"},
      {"the pixels are empty", [](FakeWindows& f) { f.pixels = QImage(); },
       ScreenContext::Failure::recognition, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.arrange(*fake_);
    const auto outcome = captured(true);
    ASSERT_EQ(outcome.calls, 1);
    EXPECT_TRUE(outcome.onMainThread);
    ASSERT_FALSE(outcome.result->has_value());
    EXPECT_EQ(outcome.result->error().kind, c.kind);
    if (!c.message.empty()) {
      EXPECT_EQ(outcome.result->error().message(), c.message);
    }
    EXPECT_FALSE(outcome.result->error().message().empty());
  }
}

TEST_F(CaptureTest, TheFrontProcessWindowIsRecognisedAndTimed) {
  fake_->pixels = written({QStringLiteral("周六同学聚会定在老地方"), QStringLiteral("See you")});
  for (const bool ocr : {true, false}) {
    SCOPED_TRACE(ocr ? "with recognition" : "layout only");
    fake_->grabbed.clear();
    const auto outcome = captured(ocr);
    ASSERT_EQ(outcome.calls, 1);
    EXPECT_TRUE(outcome.onMainThread);
    ASSERT_TRUE(outcome.result->has_value()) << outcome.result->error().message();
    const ScreenCapture& capture = **outcome.result;
    EXPECT_EQ(fake_->grabbed, std::vector<uint64_t>{4210}) << "the other process's window";
    EXPECT_TRUE(std::regex_match(capture.timings,
                                 std::regex("列窗口 \\d+ms 截图 \\d+ms 裁剪 \\d+ms 识别 \\d+ms "
                                            "压缩 \\d+ms 缩略图 \\d+ms")))
        << capture.timings;
    EXPECT_EQ(capture.recognized, ocr);
    ASSERT_EQ(capture.layout.size(), 2u);
    EXPECT_EQ(capture.layout[0].text, "周六同学聚会定在老地方");
    EXPECT_EQ(capture.lines, ocr ? 2 : 0);
    EXPECT_EQ(capture.text.empty(), !ocr);
    if (ocr) {
      EXPECT_NE(capture.text.find("See you"), std::string::npos) << capture.text;
    }
    EXPECT_FALSE(capture.cropped);
    EXPECT_EQ(capture.image.size(), fake_->pixels->size());
    EXPECT_TRUE(capture.jpeg.has_value());
    ASSERT_TRUE(capture.thumbnail);
    EXPECT_EQ(capture.thumbnail->width, fake_->pixels->width());
    EXPECT_EQ(capture.thumbnail->scale, 1);
  }
}

TEST(MakeCapture, LayoutOnlyAndFailedRecognition) {
  const auto layoutOnly = ScreenContext::makeCapture(QImage(), false);
  ASSERT_TRUE(layoutOnly.has_value()) << "without recognition a failure is swallowed";
  EXPECT_TRUE(layoutOnly->layout.empty());
  EXPECT_FALSE(layoutOnly->jpeg.has_value());
  EXPECT_FALSE(layoutOnly->thumbnail);
  EXPECT_FALSE(layoutOnly->cropped);
  const auto recognised = ScreenContext::makeCapture(QImage(), true);
  ASSERT_FALSE(recognised.has_value());
  EXPECT_EQ(recognised.error().kind, ScreenContext::Failure::recognition);
}

TEST(MakeCapture, CountsEveryLineWhileTheTranscriptKeepsNinety) {
  std::vector<QString> lines;
  for (int i = 1; i <= 120; ++i) lines.push_back(QStringLiteral("line %1 ok").arg(i));
  const auto capture = ScreenContext::makeCapture(written(lines, 300), true);
  ASSERT_TRUE(capture.has_value());
  EXPECT_EQ(capture->lines, 120);
  EXPECT_EQ(capture->lines, static_cast<int64_t>(capture->layout.size()));
  EXPECT_EQ(std::count(capture->text.begin(), capture->text.end(), '\n'), 89);
  EXPECT_NE(capture->text.find("line 120 ok"), std::string::npos) << "the newest lines stay";
}

TEST(Recognize, NothingToReadGivesNoText) {
  const auto blank = ScreenContext::recognize(filled(300, 200, Qt::white));
  ASSERT_TRUE(blank.has_value());
  EXPECT_EQ(*blank, (std::pair<std::string, int64_t>{"", 0}));
  const auto two = ScreenContext::recognize(written({QStringLiteral("你好"), QStringLiteral("hello there")}));
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(two->second, 2);
  EXPECT_FALSE(ScreenContext::recognize(QImage()).has_value());
}

TEST(RecognizeLater, ReplacesTheTextOrKeepsItWhenRecognitionFails) {
  ScreenCapture old;
  old.text = "旧的";
  old.lines = 1;
  old.layout = {ScreenLine{"旧的", 0.1, 0.2, 0.3, 0.02}};
  old.timings = "kept";
  struct Case {
    const char* name;
    QImage image;
    std::string text;
    int64_t lines;
  };
  const std::vector<Case> cases = {
      {"unreadable image", QImage(), "旧的", 1},
      {"two lines", written({QStringLiteral("你好"), QStringLiteral("hello there")}), "", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenCapture input = old;
    input.image = c.image;
    std::optional<ScreenCapture> result;
    bool onMain = false;
    ScreenContext::recognizeLater(input, [&](ScreenCapture capture) {
      result = std::move(capture);
      onMain = platform::isMainThread();
    });
    runMainUntil([&] { return result.has_value(); });
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(result->recognized);
    EXPECT_EQ(result->lines, c.lines);
    EXPECT_EQ(result->timings, "kept");
    if (!c.text.empty()) {
      EXPECT_EQ(result->text, c.text);
    } else {
      EXPECT_EQ(result->layout.size(), 2u);
    }
  }
}

}  // namespace
}  // namespace torvik

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
