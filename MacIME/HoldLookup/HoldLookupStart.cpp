// The hold-to-look-up over the desktop: the X11 overlay, the popup, screen grabs of Qt's screen
// and recognition on the screen recognition queue; and its developer self-test.

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "AppKit/Screens.h"
#include "Foundation/Clock.h"
#include "Foundation/Logger.h"
#include "MacIME/HoldLookup/HoldLookup.h"
#include "MacIME/HoldLookup/HoldLookupGrab.h"
#include "MacIME/HoldLookup/HoldLookupOverlayWindow.h"
#include "MacIME/HoldLookup/HoldLookupWordPopup.h"
#include "MacIME/MacServices/KeyNames.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacIME/QuickTranslate/QuickTranslateStart.h"
#include "MacIME/ScreenContext/ScreenContext.h"

namespace torvik {
namespace {

platform::Logger& holdLog() {
  static platform::Logger log("holdlookup");
  return log;
}

// Stands in when the display refuses a second connection: nothing is shown.
class InertOverlay final : public HoldLookupOverlay {
 public:
  void show(const platform::Rect& frame) override { frame_ = frame; }
  void hide() override {}
  [[nodiscard]] bool visible() const override { return false; }
  [[nodiscard]] platform::Rect frame() const override { return frame_; }
  void redraw() override {}

 private:
  platform::Rect frame_{};
};

// The grab is taken at once, on the main thread, before any new mark of this turn is painted;
// the recognition runs on the queue that owns the recogniser. The word popup is painted out of
// the grab: over the page it shows words of its own (a headword, a phonetic spelling), which must
// not be read as the page's, and hiding it for the grab would make it flicker at every new area
// while the key is held.
void recognizeArea(const HoldLookupPopup* popup, platform::Rect area,
                   std::function<void(std::optional<HoldLookup::Recognized>)> completion) {
  const QRectF q = platform::toQt(area);
  // The screen holding the area, which takes coordinates of its own.
  QScreen* screen = QGuiApplication::screenAt(q.center().toPoint());
  if (!screen) screen = QGuiApplication::primaryScreen();
  QImage image;
  if (screen) {
    const QPointF local = q.topLeft() - QPointF(screen->geometry().topLeft());
    image = screen
                ->grabWindow(0, static_cast<int>(local.x()), static_cast<int>(local.y()),
                             static_cast<int>(q.width()), static_cast<int>(q.height()))
                .toImage();
  }
  if (!image.isNull() && popup && popup->visible()) {
    paintOutOwnWindow(image, q, platform::toQt(popup->frame()));
  }
  if (image.isNull()) {
    holdLog().info("取词: 截不到屏幕");
    platform::mainQueue().async([completion = std::move(completion)] { completion(std::nullopt); });
    return;
  }
  ScreenContext::recognitionQueue().async(
      [image = std::move(image), completion = std::move(completion)]() mutable {
        HoldLookup::Recognized recognized{
            .blocks = ImageTranslate::group(ImageTranslate::recognize(image)),
            .imageSize = {static_cast<double>(image.width()), static_cast<double>(image.height())}};
        platform::mainQueue().async(
            [recognized = std::move(recognized), completion = std::move(completion)]() mutable {
              completion(std::move(recognized));
            });
      });
}

}  // namespace

void paintOutOwnWindow(QImage& grab, const QRectF& area, const QRectF& own) {
  const QRectF covered = own.intersected(area);
  if (grab.isNull() || covered.isEmpty()) return;
  // The painter works in points: the image keeps the screen's pixel ratio.
  QPainter painter(&grab);
  painter.fillRect(covered.translated(-area.topLeft()), Qt::white);
}

void HoldLookup::start() {
  if (shared() || !QGuiApplication::primaryScreen() ||
      QGuiApplication::platformName() != QStringLiteral("xcb")) {
    return;
  }
  Environment environment;
  environment.pointer = [] { return platform::fromQt(QPointF(QCursor::pos())); };
  environment.screens = [] { return platform::screens(); };
  auto popup = std::make_shared<HoldLookupWordPopup>();
  environment.recognize = [popup = std::weak_ptr<HoldLookupWordPopup>(popup)](platform::Rect area,
                                                                              auto completion) {
    const auto shown = popup.lock();
    recognizeArea(shown.get(), area, std::move(completion));
  };
  environment.makeOverlay = [](HoldLookupView& view) -> std::unique_ptr<HoldLookupOverlay> {
    if (auto overlay = makeX11HoldLookupOverlay(view)) return overlay;
    holdLog().error("取词: 连不上显示，取词层不会出现");
    return std::make_unique<InertOverlay>();
  };
  environment.popup = popup;
  auto controller = std::make_shared<HoldLookup>(std::move(environment));
  setShared(controller);
  std::weak_ptr<HoldLookup> weak = controller;
  platform::InputActivity::shared().addEventListener([weak](const platform::DesktopEvent& event) {
    platform::mainQueue().async([weak, event] {
      if (auto self = weak.lock()) self->handle(event);
    });
  });
  holdLog().info("取词: 开始听取词键");
}

namespace {

// Runs the event loop for `seconds`, handing out each event as it comes, so the controller's
// delayed work fires as it would while the user holds the key.
void wait(double seconds) {
  QElapsedTimer timer;
  timer.start();
  const auto total = static_cast<qint64>(seconds * 1000);
  while (timer.elapsed() < total) {
    QCoreApplication::processEvents(
        QEventLoop::WaitForMoreEvents,
        static_cast<int>(std::min<qint64>(20, total - timer.elapsed())));
  }
}

void line(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

std::string mark(bool passed) { return passed ? "✓" : "✗"; }

struct Step {
  uint32_t flags;  // HoldLookup::Flag bits
  double seconds;
};

struct TriggerCase {
  const char* label;
  const char* setting;
  std::vector<Step> steps;
  int expected;
};

std::vector<TriggerCase> triggerCases() {
  constexpr uint32_t opt = HoldLookup::option;
  constexpr uint32_t fn = HoldLookup::function;
  constexpr uint32_t cmd = HoldLookup::command;
  return {
      {"按住 ⌥ 0.5 秒", "option", {{opt, 0.5}, {0, 0.1}}, 1},
      {"短按 ⌥", "option", {{opt, 0.1}, {0, 0.4}}, 0},
      {"⌥ 加 ⌘（组合键）", "option", {{opt, 0.1}, {opt | cmd, 0.4}, {0, 0.1}}, 0},
      {"按住 Fn 0.5 秒", "fn", {{fn, 0.5}, {0, 0.1}}, 1},
      {"取词键是 Fn 时按住 ⌥", "fn", {{opt, 0.5}, {0, 0.1}}, 0},
      {"连按两下 ⌥", "doubleOption", {{opt, 0.08}, {0, 0.15}, {opt, 0.08}, {0, 0.1}}, 1},
      {"连按两下 ⌥ 但隔太久", "doubleOption", {{opt, 0.08}, {0, 0.6}, {opt, 0.08}, {0, 0.1}}, 0},
      {"关闭", "off", {{opt, 0.5}, {0, 0.1}}, 0},
  };
}

// The desktop's modifiers that the controller reads as `flags`: Option is Alt (Super when
// "commandKey" makes Alt the Command key), Command the other one, and Fn, which X11 never
// reports, is Control.
uint32_t desktopModifiers(uint32_t flags, bool commandIsAlt) {
  using platform::DesktopEvent;
  const uint32_t optionKey = commandIsAlt ? DesktopEvent::super : DesktopEvent::alt;
  const uint32_t commandKey = commandIsAlt ? DesktopEvent::alt : DesktopEvent::super;
  uint32_t m = 0;
  if (flags & HoldLookup::option) m |= optionKey;
  if (flags & HoldLookup::command) m |= commandKey;
  if (flags & HoldLookup::function) m |= DesktopEvent::control;
  if (flags & HoldLookup::shift) m |= DesktopEvent::shift;
  return m;
}

platform::Point centre(const platform::Rect& r) { return {r.midX(), r.midY()}; }

// What the popup shows after a pick, and whether it is an answer.
std::pair<bool, std::string> shown(const HoldLookupWordPopup& popup) {
  if (!popup.visible()) return {false, "弹窗没有出现"};
  const ImageWordModel::Content& content = popup.popup().model().content();
  if (const auto* word = std::get_if<ImageWordModel::Word>(&content)) {
    const std::string quoted = "「" + word->word + "」";
    if (word->failed) return {false, quoted + "查词失败"};
    if (!word->entry) return {false, quoted + "还在查"};
    std::string gloss = word->entry->meaning;
    if (!word->entry->phonetic.empty()) gloss = word->entry->phonetic + " " + gloss;
    return {true, quoted + gloss};
  }
  const auto& phrase = std::get<ImageWordModel::Translation>(content);
  const std::string quoted = "「" + phrase.source + "」";
  if (phrase.failed) return {false, quoted + "翻译失败"};
  // A partial translation is not yet the answer.
  if (!phrase.result) return {false, quoted + "还在翻译"};
  return {true, quoted + "→ " + *phrase.result};
}

}  // namespace

int HoldLookup::selfTest(const std::string& image) {
  // The cases are read from a store of their own, so the user's key setting is left alone; the
  // Alt/Super choice is the user's, since it decides which key is Option.
  auto settings = std::make_shared<platform::SettingsStore>(std::filesystem::path{}, "holdlookup");
  const bool commandIsAlt = KeyNames::commandIsAlt(*MacSettings::shared().store());
  if (commandIsAlt) settings->registerDefaults({{std::string(KeyNames::kSettingKey), "alt"}});

  // The phrase is translated by the program's translation service, started here when the
  // developer mode runs without the rest of the program.
  const bool ownTranslator = startedQuickTranslator() == nullptr;
  if (ownTranslator) startQuickTranslateCard();
  auto popup = std::make_shared<HoldLookupWordPopup>();
  Environment environment;
  environment.settings = settings;
  environment.pointer = [] { return platform::fromQt(QPointF(QCursor::pos())); };
  environment.screens = [] { return platform::screens(); };
  environment.recognize = [popup](platform::Rect area, auto completion) {
    recognizeArea(popup.get(), area, std::move(completion));
  };
  environment.makeOverlay = [](HoldLookupView&) -> std::unique_ptr<HoldLookupOverlay> {
    return std::make_unique<InertOverlay>();
  };
  environment.popup = popup;
  environment.count = [](std::string_view) {};
  // The taps are timed on the script's own clock, so a busy machine that oversleeps a step cannot
  // stretch two quick taps apart; the hold delay still runs on the main queue in real time.
  auto tapClock = std::make_shared<platform::ManualClock>();
  environment.clock = tapClock;
  auto controller = std::make_shared<HoldLookup>(std::move(environment));
  const auto previous = shared();
  setShared(controller);
  bool passed = true;

  for (const TriggerCase& c : triggerCases()) {
    settings->registerDefaults({{"holdLookupKey", std::string(c.setting)}});
    controller->keyHeld_ = false;
    controller->dirty_ = false;
    controller->lastTapAt_ = -1e300;
    int count = 0;
    controller->setTestActivate([&count] { ++count; });
    for (const Step& step : c.steps) {
      controller->handle({.kind = platform::DesktopEvent::Kind::flagsChanged,
                          .modifiers = desktopModifiers(step.flags, commandIsAlt)});
      wait(step.seconds);
      tapClock->advance(step.seconds);
    }
    controller->setTestActivate(nullptr);
    passed = passed && count == c.expected;
    line(mark(count == c.expected) + " " + c.label + "  " + std::to_string(count) + " 次（应为 " +
         std::to_string(c.expected) + " 次）");
  }

  QImage picture(QString::fromStdString(image));
  const auto screens = platform::screens();
  if (picture.isNull() || screens.empty()) {
    line("读不了图");
    setShared(previous);
    if (ownTranslator) stopQuickTranslateCard();
    return 1;
  }
  const platform::ScreenInfo& screen = screens.front();
  controller->overlay().show(screen.frame);
  const double scale = screen.scale > 0 ? screen.scale : 1;
  const platform::Size size{std::min(screen.frame.width(), picture.width() / scale),
                            std::min(screen.frame.height(), picture.height() / scale)};
  const platform::Rect area{
      {screen.frame.midX() - size.width / 2, screen.frame.midY() - size.height / 2}, size};
  controller->active_ = true;
  controller->store_ = {};
  controller->nextBlock_ = 0;
  const auto blocks = ImageTranslate::group(ImageTranslate::recognize(picture));
  const platform::Size pixels{static_cast<double>(picture.width()),
                              static_cast<double>(picture.height())};
  controller->add(blocks, pixels, area);
  const size_t first = controller->store_.words.size();
  controller->add(blocks, pixels, area);
  const size_t second = controller->store_.words.size();
  const bool merged = first > 0 && second == first;
  passed = passed && merged;
  line(mark(merged) + " 同一批词加两次  区域 " + std::to_string(std::lround(size.width)) + "x" +
       std::to_string(std::lround(size.height)) + "  第一次后 " + std::to_string(first) +
       " 个词，第二次后 " + std::to_string(second) + " 个");

  // Picks as the view hands them over, then what the popup shows once its answer had time.
  const auto pick = [&](const std::string& label, std::optional<std::pair<size_t, size_t>> span) {
    if (!span) {
      passed = false;
      line("✗ " + label + "  图里没有这样的词");
      return;
    }
    const auto& words = controller->store_.words;
    controller->picked(controller->store_.select(centre(words[span->first].rect),
                                                 centre(words[span->second].rect)));
    wait(4);
    const auto [answered, text] = shown(*popup);
    passed = passed && answered;
    const platform::Point origin = popup->frame().origin;
    line(mark(answered) + " " + label + "  " + text + "  弹窗在 (" +
         std::to_string(std::lround(origin.x)) + ", " + std::to_string(std::lround(origin.y)) +
         ")");
  };
  const auto& words = controller->store_.words;
  std::optional<std::pair<size_t, size_t>> click;
  for (size_t i = 0; i < words.size() && !click; ++i) {
    if (QString::fromStdString(words[i].text).size() > 5) click = {{i, i}};
  }
  pick("点一个长词", click);
  std::optional<std::pair<size_t, size_t>> drag;
  for (size_t i = 0; i + 6 < words.size() && !drag; ++i) {
    if (words[i + 6].block == words[i].block) drag = {{i, i + 6}};
  }
  pick("拖选 7 个词", drag);

  controller->active_ = false;
  popup->dismiss();
  setShared(previous);
  if (ownTranslator) stopQuickTranslateCard();
  return passed ? 0 : 1;
}

}  // namespace torvik
