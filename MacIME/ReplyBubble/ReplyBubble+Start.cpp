#include <QApplication>
#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <cmath>

#include "Accessibility/FocusInspector.h"
#include "AppKit/Screens.h"
#include "AppKit/Windows.h"
#include "Events/InputActivity.h"
#include "Events/X11SyntheticKeys.h"
#include "IMECore/AI/MacAI.h"
#include "IMECore/Analytics/Analytics.h"
#include "IMECore/CloudClip/ZefraCloud.h"
#include "IMECore/InputSession/InputSession.h"
#include "IMECore/L10n/L10n.h"
#include "MacIME/ChatReply/ChatReply.h"
#include "MacIME/CloudClipSync/MacCloudClip.h"
#include "MacIME/InTextTranslation/ChatApps.h"
#include "MacIME/InputController/MenuSeams.h"
#include "MacIME/InputController/ReplaceSeams.h"
#include "MacIME/InputController/TorvikInputController.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacIME/Panels/ReplyPanels.h"
#include "MacIME/ReplyBubble/ClipboardWatch.h"
#include "MacIME/ReplyBubble/DesktopClipboardReader.h"
#include "MacIME/ReplyBubble/ReplyBubble.h"
#include "ScreenCaptureKit/WindowCapture.h"

namespace torvik {
namespace {

using platform::Public;

class PanelWindow final : public ReplyBubble::Window {
 public:
  explicit PanelWindow(ReplyBubbleModel& model) : panel_(makeReplyBubblePanel(model)) {}
  [[nodiscard]] bool visible() const override { return panel_->isVisible(); }
  void show(const platform::Rect& caret) override {
    panel_->show(caret, PanelGeometry::AnchorOptions{.gap = 4, .preferAbove = true, .leading = 0});
  }
  void hide() override { panel_->orderOut(); }
  [[nodiscard]] platform::Rect frame() const override { return panel_->desktopFrame(); }
  void drag() override { panel_->followPointer(); }
  void dragEnded() override { panel_->endPointerFollow(); }

 private:
  std::unique_ptr<FloatingPanel> panel_;
};

class ControllerField final : public ReplyBubble::Field {
 public:
  explicit ControllerField(std::shared_ptr<TorvikInputController> controller)
      : controller_(std::move(controller)) {}
  std::string bundle() override {
    auto* client = controller_->client();
    return client ? client->bundleIdentifier() : std::string();
  }
  bool sensitive() override {
    return controller_->isSensitive() || controller_->sensitiveCheckPending();
  }
  bool looksEmpty() override {
    auto* client = controller_->client();
    if (client == nullptr) return false;
    auto* session = controller_->session();
    return ChatInputDetection::inputLooksEmpty(
        *client, session && session->isComposing(), client->bundleIdentifier(),
        ChatSharedState::shared(), platform::Clock::system()->monotonic());
  }
  std::optional<platform::Rect> caret() override { return controller_->reliableCaretRect(); }

 private:
  std::shared_ptr<TorvikInputController> controller_;
};

std::shared_ptr<TorvikInputController> activeController() {
  auto controller = TorvikInputController::active();
  if (!controller || !controller->isActivated() || controller->client() == nullptr) return nullptr;
  return controller;
}

ChatReply* chatReply() { return dynamic_cast<ChatReply*>(&ChatReplyFeatures::shared()); }

// The desktop pieces the bubble and the watch read: the front window's process on the main
// thread, the first screen's height for the probe's thread.
struct Desktop {
  std::unique_ptr<platform::X11SyntheticKeys> keys;
  std::atomic<double> screenHeight{0};
};

Desktop& desktop() {
  static Desktop instance;
  return instance;
}

// On the probe queue: the application's windows and, where the accessibility service answers,
// its focused element. An application that let the service time out is left alone for 5 s.
ChatInputDetection::AXProbe probeApplication(int32_t pid) {
  static double backoffUntil = 0;
  ChatInputDetection::AXProbe probe;
  const double height = desktop().screenHeight.load();
  if (auto capture = platform::WindowCapture::shared()) {
    if (auto listing = capture->listWindows()) {
      std::vector<ChatInputDetection::ListedFrame> frames;
      for (const auto& window : listing->windows) {
        frames.push_back({window.pid, window.frame, window.layer});
      }
      probe.windows = ChatInputDetection::appWindows(frames, pid, height);
    }
  }
  const double now = platform::Clock::system()->monotonic();
  if (now < backoffUntil) return probe;
  auto& inspector = platform::FocusInspector::shared();
  auto field = inspector.focusedField();
  if (!field) {
    if (field.error() == platform::FocusInspector::Failure::timedOut) backoffUntil = now + 5;
    return probe;
  }
  const auto place = inspector.focusPlace();
  if (!place || place->pid != std::optional<int64_t>(pid)) return probe;
  ChatInputDetection::FocusInfo focus{
      field->role, ChatInputDetection::subroleFromHints(field->hints), std::nullopt};
  if (place->frame) focus.frame = platform::flippedVertically(*place->frame, height);
  probe.focus = std::move(focus);
  return probe;
}

std::optional<int32_t> frontmostPid() {
  auto& keys = desktop().keys;
  if (!keys) return std::nullopt;
  const auto window = keys->activeWindow();
  if (!window || !window->pid) return std::nullopt;
  return static_cast<int32_t>(*window->pid);
}

// The cloud clipboard's sync, once the watch has started it.
ClipSync* gSync = nullptr;

std::unique_ptr<ClipboardWatch> makeWatch() {
  ClipboardWatch::Environment environment;
  environment.clock = platform::Clock::system();
  static const auto readQueue = platform::DispatchQueue::makeSerial(
      "torvik.clipboard.read", platform::QualityOfService::utility);
  environment.readQueue = readQueue.get();
  environment.reader = DesktopClipboardReader::open();
  if (!environment.reader) {
    macLog().error("no X clipboard to watch: copies raise no reply bubble and are not synced");
  }
  environment.isCurrentInputSource = &ChatApps::isZefraCurrentInputSource;
  environment.closePanels = [] {
    if (auto* reply = chatReply(); reply && reply->replyPanelVisible()) reply->closeReply();
    ChatBubbleFeatures::shared().hideBubble();
  };
  environment.frontChatProgram = []() -> std::optional<std::string> {
    auto controller = activeController();
    if (!controller) return std::nullopt;
    std::string program = controller->client()->bundleIdentifier();
    const auto pid = frontmostPid();
    if (program.empty() || !pid || !platform::processRuns(*pid, program) ||
        !ChatApps::isChatApp(program, MacSettings::shared().d())) {
      return std::nullopt;
    }
    return program;
  };
  environment.replyPanelVisible = [] { return ChatReplyFeatures::shared().replyPanelVisible(); };
  environment.replyBubbleOn = [] { return MacSettings::shared().d().boolean("replyBubble"); };
  environment.activeFieldSensitive = [] {
    auto controller = TorvikInputController::active();
    return controller && (controller->isSensitive() || controller->sensitiveCheckPending());
  };
  environment.cloudActive = [] { return ZefraCloud::shared().active(); };
  // The sync counts what the service took.
  environment.push = [](const std::string& text) {
    if (gSync) gSync->clipboardChanged(text, false);
  };
  environment.write = [](const std::string& text) { return ClientKeys::shared().writeText(text); };
  environment.announce = [](const std::string& source) {
    platform::Rect below;
    if (auto controller = activeController()) {
      below = controller->cursorRect();
    } else {
      const auto mouse = platform::globalMouseLocation();
      below = {{mouse.x, mouse.y - 20}, {1, 18}};
    }
    TorvikInputController::showHint(L("已收到「%@」复制的内容，按 Ctrl+V 粘贴", source), below, 13,
                                    3);
  };
  environment.count = [](std::string_view name) {
    if (const auto& analytics = Analytics::shared()) analytics->count(name, 1);
  };
  environment.log = [](std::string_view line) { macLog().info("{}", Public(line)); };
  return std::make_unique<ClipboardWatch>(std::move(environment));
}

// Whether a top-level window of the desktop is one of this program's panels.
bool isOwnWindow(uint64_t window) {
  if (window == 0) return false;
  const auto windows = QGuiApplication::allWindows();
  return std::ranges::any_of(windows, [window](const QWindow* own) {
    return own->handle() != nullptr && own->winId() == window;
  });
}

// A click in another application: the caret may have moved, and the field may have turned
// sensitive. A click on one of the program's own panels (the translation card's copy, a button of
// a bar) moves no caret, so what was typed where is kept.
void noteClick(ReplyBubble& bubble, const platform::DesktopEvent& press) {
  if (isOwnWindow(press.window)) return;
  TorvikInputController::noteMouseDown(platform::InputActivity::shared().lastLeftMouseDown());
  platform::mainQueue().asyncAfter(0.2, [] {
    if (auto controller = TorvikInputController::active()) controller->refreshSensitive();
  });
  if (auto controller = TorvikInputController::active()) {
    controller->clearTypedTail();
    controller->clearSentence();
    controller->clearSentenceStartRect();
  }
  bubble.noteMouseDown();
}

}  // namespace

void ReplyBubble::start() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  static ReplyBubbleModel model;
  static const auto probeQueue = platform::DispatchQueue::makeSerial(
      "torvik.ax.probe", platform::QualityOfService::userInitiated);
  desktop().keys = platform::X11SyntheticKeys::open();
  desktop().screenHeight = platform::primaryScreenHeight();
  static std::unique_ptr<ClipboardWatch> watch;

  Environment environment;
  environment.clock = platform::Clock::system();
  environment.window = std::make_shared<PanelWindow>(model);
  environment.activeField = []() -> std::shared_ptr<Field> {
    auto controller = activeController();
    if (!controller) return nullptr;
    return std::make_shared<ControllerField>(std::move(controller));
  };
  environment.frontmostPid = &frontmostPid;
  environment.runs = [](int32_t pid, std::string_view program) {
    return platform::processRuns(pid, program);
  };
  environment.settings = [] {
    const auto& settings = MacSettings::shared();
    return Settings{settings.d().boolean("replyBubble"), settings.d().boolean("replyBubbleInChat"),
                    settings.replyContextMode() == ReplyContextMode::off};
  };
  environment.replyPanelVisible = [] { return ChatReplyFeatures::shared().replyPanelVisible(); };
  environment.translationCardVisible = [] {
    return InTextFeatures::shared().translationPanelVisible();
  };
  environment.hideTranslationCard = [] { InTextFeatures::shared().orderOutTranslationPanel(); };
  environment.openReply = [](const platform::Rect& anchor, bool screen) {
    auto controller = activeController();
    auto* reply = chatReply();
    if (!controller || reply == nullptr) return;
    reply->openReply(*controller, screen ? ChatReply::Source::screen : ChatReply::Source::clipboard,
                     anchor);
  };
  environment.probe = &probeApplication;
  environment.probeQueue = probeQueue.get();
  environment.startWatch = [] {
    watch = makeWatch();
    gSync = &MacCloudClip::startSync(*watch);
    // Nothing is received while another input method serves the focused field.
    gSync->receiving = &ChatApps::isZefraCurrentInputSource;
  };
  environment.shown = [] {
    if (const auto& analytics = Analytics::shared()) analytics->count("reply.bubble", 1);
    if (MacSettings::shared().replyContextMode() != ReplyContextMode::off &&
        DesktopServices::shared().screenCaptureAllowed()) {
      MacAI::shared().warmConnection();
    }
  };
  environment.log = [](std::string_view note) { macLog().info("帮我回复图标 {}", Public(note)); };
  auto bubble = std::make_shared<ReplyBubble>(std::move(environment));
  ReplyBubble* raw = bubble.get();
  bubble->environment_.watchTick = [] {
    desktop().screenHeight = platform::primaryScreenHeight();
    if (watch) watch->checkClipboard();
  };
  model.onTap = [raw] { raw->tap(); };
  model.onDrag = [raw] { raw->dragStarted(); };
  model.onDragEnd = [raw] { raw->dragEnded(); };
  // Presses are told where they went as the desktop reads them, so a click on a panel is never
  // taken for one in the field.
  platform::InputActivity::shared().addEventListener(
      [weak = std::weak_ptr<ReplyBubble>(bubble)](const platform::DesktopEvent& event) {
        if (event.kind != platform::DesktopEvent::Kind::leftMouseDown) return;
        platform::mainQueue().async([weak, event] {
          if (auto self = weak.lock()) noteClick(*self, event);
        });
      });
  ChatBubbleFeatures::setShared(std::move(bubble));
}

}  // namespace torvik
