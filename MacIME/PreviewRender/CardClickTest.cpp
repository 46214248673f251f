#include "MacIME/PreviewRender/CardClickTest.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "Events/X11SyntheticPointer.h"
#include "MacIME/PreviewRender/PreviewRender.h"
#include "MacIME/QuickTranslate/QuickTranslateCard.h"
#include "MacIME/QuickTranslate/QuickTranslateStart.h"
#include "MacIME/QuickTranslate/TranslateCardPanel.h"

namespace torvik::CardClickTest {
namespace {

using Pointer = platform::X11SyntheticPointer;

constexpr double kShowSeconds = 2.5;
constexpr double kAfterClickSeconds = 0.4;
constexpr double kMeaningSeconds = 12;
constexpr double kMeaningSlice = 0.1;
constexpr double kDragSlice = 0.05;
constexpr int kDragSteps = 8;
constexpr int kResultRow = 45;  // points below the card's top: the English result's first line
constexpr int kSourceRow = 90;  // the English source's first line
const platform::Rect kAnchor{400, 700, 1, 1};

struct Case {
  const char* source;
  const char* result;
};
constexpr Case kCases[] = {
    {"我想预订明天晚上七点的两人桌", "I'd like to book a table for two at seven tomorrow evening."},
    {"Just press the shortcut and drag to select the area you want to read.",
     "只需按下快捷键并拖动，选择你想阅读的区域。"}};
constexpr int kRealClicks[] = {95, 240, 140, 20, 190};
constexpr int kSyntheticClicks[] = {20, 95, 140, 240, 290, 60, 190};

void say(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

std::string entryText(const WordLookup::Entry& entry) {
  return entry.phonetic + " | " + entry.meaning + " | " + entry.other;
}

// The card as the mode drives it: its panel, the widget that takes the events, its model.
class Card {
 public:
  Card(QuickTranslateCard& flows, TranslateCardPanel& window) : flows_(flows), window_(window) {}

  void show(const Case& c) {
    flows_.debugShowCard(c.source, c.result, kAnchor);
    PreviewRender::pump(kShowSeconds);
  }
  void hide() { window_.hide(); }
  [[nodiscard]] QWidget& panel() { return window_.panel(); }
  [[nodiscard]] const std::optional<TranslateCardModel::PickedWord>& picked() const {
    return flows_.model().picked();
  }
  [[nodiscard]] std::optional<std::string> pickedWord() const {
    return picked() ? std::optional(picked()->word) : std::nullopt;
  }

  // One mouse event at (x, fromTop) of the panel, posted to the widget under it.
  void post(QEvent::Type type, int x, int fromTop, Qt::MouseButtons buttons,
            Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget& target = window_.widget();
    const QPointF local = target.mapFrom(&panel(), QPoint(x, fromTop));
    const QPointF global = target.mapToGlobal(local);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    // Qt takes the posted event and deletes it once delivered.
    QCoreApplication::postEvent(&target,
                                new QMouseEvent(type, local, global, button, buttons, modifiers));
  }

  // The point (x, fromTop) of the panel on the X screen.
  [[nodiscard]] Pointer::Position onScreen(int x, int fromTop) {
    const QPoint global = panel().mapToGlobal(QPoint(x, fromTop));
    return {global.x(), global.y()};
  }

 private:
  QuickTranslateCard& flows_;
  TranslateCardPanel& window_;
};

void click(Card& card, Pointer* pointer, int x, int fromTop) {
  if (pointer != nullptr) {
    pointer->moveTo(card.onScreen(x, fromTop));
    PreviewRender::pump(0.25);
    pointer->leftButton(true);
    PreviewRender::pump(0.08);
    pointer->leftButton(false);
    return;
  }
  card.post(QEvent::MouseMove, x, fromTop, Qt::NoButton);
  card.post(QEvent::MouseButtonPress, x, fromTop, Qt::LeftButton);
  card.post(QEvent::MouseButtonRelease, x, fromTop, Qt::NoButton);
}

void drag(Card& card, int x1, int x2, int fromTop, bool shift) {
  const auto step = [&](QEvent::Type type, int x, Qt::MouseButtons buttons,
                        Qt::KeyboardModifiers modifiers) {
    card.post(type, x, fromTop, buttons, modifiers);
    PreviewRender::pump(kDragSlice);
  };
  step(QEvent::MouseButtonPress, x1, Qt::LeftButton, Qt::NoModifier);
  if (shift) {
    step(QEvent::MouseButtonRelease, x1, Qt::NoButton, Qt::NoModifier);
    step(QEvent::MouseButtonPress, x2, Qt::LeftButton, Qt::ShiftModifier);
    step(QEvent::MouseButtonRelease, x2, Qt::NoButton, Qt::ShiftModifier);
    return;
  }
  for (int k = 1; k <= kDragSteps; ++k) {
    step(QEvent::MouseMove, x1 + k * (x2 - x1) / kDragSteps, Qt::LeftButton, Qt::NoModifier);
  }
  step(QEvent::MouseButtonRelease, x2, Qt::NoButton, Qt::NoModifier);
}

// Pumps until the picked word has its meaning or failed, at most 12 s; the seconds it took.
double awaitMeaning(const Card& card) {
  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  while (elapsed() < kMeaningSeconds) {
    const auto& picked = card.picked();
    if (picked && (picked->entry || picked->failed)) break;
    PreviewRender::pump(kMeaningSlice);
  }
  return elapsed();
}

void dragTest(Card& card) {
  card.show(kCases[0]);
  struct Gesture {
    int x1, x2;
    bool shift;
  };
  for (const Gesture& g :
       {Gesture{20, 130, false}, Gesture{95, 240, false}, Gesture{60, 190, true}}) {
    drag(card, g.x1, g.x2, kResultRow, g.shift);
    PreviewRender::pump(kAfterClickSeconds);
    say(std::string(g.shift ? "  ⇧ 点" : "  拖") + " x=" + std::to_string(g.x1) + "→" +
        std::to_string(g.x2) + " → 选中「" + card.pickedWord().value_or("无") + "」");
    awaitMeaning(card);
    const auto& picked = card.picked();
    say("     释义：" + (picked && picked->entry    ? entryText(*picked->entry)
                         : picked && picked->failed ? std::string("失败")
                                                    : std::string("12 秒还没回来")));
  }
}

void clickTest(Card& card, Pointer* pointer) {
  for (const Case& c : kCases) {
    const bool chinese = QuickTranslatorService::isMostlyChinese(c.source);
    card.show(c);
    say(std::string(chinese ? "== 点英文译文" : "== 点英文原文") + " 窗口 " +
        std::to_string(card.panel().width()) + " x " + std::to_string(card.panel().height()));
    const int fromTop = chinese ? kResultRow : kSourceRow;
    const std::span<const int> xs =
        pointer ? std::span<const int>(kRealClicks) : std::span<const int>(kSyntheticClicks);
    for (const int x : xs) {
      const auto before = card.pickedWord();
      click(card, pointer, x, fromTop);
      PreviewRender::pump(kAfterClickSeconds);
      const auto after = card.pickedWord();
      const auto& picked = card.picked();
      say("  点 x=" + std::to_string(x) + " → 选中 " + after.value_or("无") +
          (before == after ? "（没变）" : "") + "  立刻显示：" +
          (picked && picked->entry ? picked->entry->meaning : std::string("查询中…")));
      const double waited = awaitMeaning(card);
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.1f", waited + kAfterClickSeconds);
      const auto& answered = card.picked();
      say("     释义：" +
          (answered && answered->entry ? answered->entry->phonetic + " " + answered->entry->meaning
           : answered && answered->failed ? std::string("失败")
                                          : std::string("12 秒还没回来")) +
          "  用时 " + seconds + " 秒");
    }
    card.hide();
  }
}

}  // namespace

int run(std::span<const std::string> arguments) {
  const auto has = [&](std::string_view flag) {
    return std::ranges::find(arguments, flag) != arguments.end();
  };
  const bool realMouse = has("--real-mouse");
  const bool dragging = has("--drag");
  // On X the events need no permission: what stands for it is a display that takes XTest events.
  std::unique_ptr<Pointer> pointer = realMouse ? Pointer::open() : nullptr;
  if (realMouse) {
    say(std::string("辅助功能权限： ") + (pointer ? "true" : "false"));
    if (!pointer) {
      say("没有能收 XTest 事件的 X 显示（DISPLAY），点不了真鼠标");
      return 1;
    }
  }
  const auto noted = pointer ? pointer->position() : std::nullopt;

  startQuickTranslateCard();
  auto* flows = dynamic_cast<QuickTranslateCard*>(&TranslateCardFlows::shared());
  auto* window = flows ? dynamic_cast<TranslateCardPanel*>(&flows->window()) : nullptr;
  if (window == nullptr) return 1;
  Card card(*flows, *window);
  if (dragging) {
    dragTest(card);
  } else {
    clickTest(card, pointer.get());
    if (pointer && noted) pointer->moveTo(*noted);
  }
  stopQuickTranslateCard();
  return 0;
}

}  // namespace torvik::CardClickTest
