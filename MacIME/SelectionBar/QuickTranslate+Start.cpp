#include <unistd.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>
#include <cstdlib>

#include "Accessibility/FocusInspector.h"
#include "AppKit/Screens.h"
#include "Events/InputActivity.h"
#include "Events/X11SelectionReader.h"
#include "Events/X11SelectionWatch.h"
#include "Foundation/Dispatch.h"
#include "MacIME/InputController/ReplaceSeams.h"
#include "MacIME/InputController/SensitiveInput.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacIME/SelectionBar/QuickTranslate.h"
#include "MacIME/SelectionBar/SelectionBarPanel.h"
#include "MacIME/SelectionBar/SelectionRules.h"

namespace torvik {

using platform::Public;
namespace {

// The desktop's selections, kept for the life of the process.
struct DesktopSelections {
  std::unique_ptr<platform::X11SelectionWatch> primary;
  std::unique_ptr<platform::X11SelectionWatch> drag;
  std::shared_ptr<platform::X11SelectionReader> reader;
  std::unique_ptr<platform::DispatchQueue> readQueue;
};

class OwnPresses final : public QObject {
 public:
  explicit OwnPresses(std::weak_ptr<QuickTranslate> controller)
      : controller_(std::move(controller)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress && watched->isWindowType()) {
      if (auto controller = controller_.lock()) {
        controller->noteOwnPress(
            platform::fromQt(static_cast<QMouseEvent*>(event)->globalPosition()));
      }
    }
    return false;
  }

 private:
  std::weak_ptr<QuickTranslate> controller_;
};

// The input controller's road to the in-place paste and swap of the process's controller.
class InPlaceSwaps final : public SelectionSwaps {
 public:
  bool togglePastedSwap(std::optional<std::string_view> bundle) override {
    auto controller = QuickTranslate::shared();
    return controller && controller->togglePastedSwap(bundle);
  }
  bool translateRecordedSelectionInPlace(std::optional<std::string_view> bundle) override {
    auto controller = QuickTranslate::shared();
    return controller && controller->translateRecordedSelectionInPlace(bundle);
  }
  std::optional<std::string> recordedSelectionText() override {
    auto controller = QuickTranslate::shared();
    if (!controller || controller->selection().pending || controller->selection().text.empty()) {
      return std::nullopt;
    }
    return controller->selection().text;
  }
  void selectionReplaced() override {
    if (auto controller = QuickTranslate::shared()) controller->forgetSelection();
  }
};

platform::Rect rootToDesktop(const platform::Rect& pixels) {
  const auto screens = platform::screens();
  const double scale = screens.empty() ? 1.0 : screens.front().scale;
  const platform::Rect points{{pixels.origin.x / scale, pixels.origin.y / scale},
                              {pixels.size.width / scale, pixels.size.height / scale}};
  return platform::flippedVertically(points, platform::primaryScreenHeight());
}

}  // namespace

void QuickTranslate::start() {
  if (shared()) return;
  if (!std::getenv("DISPLAY") || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
    return;
  }
  static auto* selections = new DesktopSelections();
  selections->primary = platform::X11SelectionWatch::open(nullptr, "PRIMARY");
  selections->drag = platform::X11SelectionWatch::open(nullptr, "XdndSelection");
  selections->reader = platform::X11SelectionReader::open();
  selections->readQueue = platform::DispatchQueue::makeSerial(
      "torvik.selection.read", platform::QualityOfService::userInitiated);
  if (!selections->primary || !selections->reader) {
    macLog().error("选中翻译：读不了这个显示的 PRIMARY 选区");
  }

  Environment environment;
  environment.focusedSelection = [](int64_t maxCharacters) {
    return platform::FocusInspector::shared().focusedSelection(maxCharacters);
  };
  environment.readPrimary = [](std::function<void(Environment::PrimaryText)> completion) {
    if (!selections->reader) return completion({});
    selections->readQueue->async([completion = std::move(completion)] {
      auto text = selections->reader->readText("PRIMARY", 0.5, SelectionRules::kMaxBytes);
      Environment::PrimaryText read;
      if (text) {
        read.text = std::move(*text);
      } else {
        macLog().info("选中：PRIMARY 读不出文字（{}）", Public(static_cast<int>(text.error())));
        // More bytes than the longest selection the bar takes could need, or sent in pieces.
        read.tooLong = text.error() == platform::X11SelectionReader::Failure::tooLarge;
      }
      platform::mainQueue().async(
          [completion, read = std::move(read)]() mutable { completion(std::move(read)); });
    });
  };
  environment.primaryChangeCount = [] {
    return selections->primary ? selections->primary->changeCount() : 0;
  };
  environment.dragChangeCount = [] {
    return selections->drag ? selections->drag->changeCount() : 0;
  };
  environment.toDesktop = &rootToDesktop;
  environment.screens = [] { return platform::screens(); };
  environment.sensitiveField = [] { return SensitiveInput::check(std::nullopt).sensitive; };
  environment.ownPid = static_cast<int32_t>(::getpid());
  environment.isOwnWindow = [](uint64_t window) {
    for (const QWindow* own : QGuiApplication::allWindows()) {
      if (own->winId() == window) return true;
    }
    return false;
  };

  // The panel needs the model, which the controller owns: made in two steps.
  auto controller = std::make_shared<QuickTranslate>(std::move(environment));
  controller->setBarWindow(std::make_shared<SelectionBarPanel>(controller->bar()));
  controller->wireBar();
  setShared(controller);
  // A lone Command tap in an application tries the controller's in-place paste and swap.
  SelectionSwaps::setShared(std::make_shared<InPlaceSwaps>());

  std::weak_ptr<QuickTranslate> weak = controller;
  // Every press this process's event loop gets is on one of its own windows.
  static auto* ownPresses = new OwnPresses(weak);
  QCoreApplication::instance()->installEventFilter(ownPresses);
  platform::InputActivity::shared().setEventListener([weak](const platform::DesktopEvent& event) {
    platform::mainQueue().async([weak, event] {
      if (auto self = weak.lock()) self->handle(event);
    });
  });
  macLog().info("选中翻译：开始看选中的文字");
}

}  // namespace torvik
