#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>

#include "AppKit/Screens.h"
#include "AppKit/Windows.h"
#include "MacIME/ChatReply/ChatReply.h"
#include "MacIME/ChatReply/ReplyFiles.h"
#include "MacIME/InputController/ReplaceSeams.h"
#include "MacIME/Panels/ImageZoomPanel.h"
#include "MacIME/Panels/ImageZoomView.h"
#include "MacIME/Panels/PanelImageQt.h"
#include "MacIME/Panels/ReplyPanels.h"
#include "MacIME/ScreenContext/ScreenContext.h"

namespace torvik {
namespace {

// The reply panel's window: above the caret when it fits, kept where the user dragged it.
class QtReplyPanel final : public ReplyPanelWindow {
 public:
  explicit QtReplyPanel(ReplyModel& model) : panel_(makeReplyPanel(model)) {
    // A press-and-hold move ends as a drag does: where the panel went is kept for next time.
    panel_->onHeldMoveEnded = [&model] {
      if (model.onDragEnd) model.onDragEnd();
    };
  }
  ~QtReplyPanel() override { panel_->orderOut(); }

  bool visible() const override { return panel_->isVisible(); }
  platform::Rect show(const platform::Rect& anchor) override {
    panel_->show(anchor, {.gap = 6, .preferAbove = true, .leading = 0});
    return panel_->desktopFrame();
  }
  bool userMoved() const override { return panel_->userMoved(); }
  void moveTo(platform::Point origin) override {
    auto frame = panel_->desktopFrame();
    frame.origin = origin;
    panel_->setDesktopFrame(frame);
  }
  void hide() override { panel_->orderOut(); }
  // A press-and-hold drag the window follows by itself; a plain one, here.
  void drag() override { panel_->followPointer(); }
  platform::Rect dragEnded() override {
    panel_->endPointerFollow();
    return panel_->desktopFrame();
  }
  bool dragging() const override { return panel_->followingPointer(); }

 private:
  std::unique_ptr<FloatingPanel> panel_;
};

// What the reply takes of a capture, the capture itself kept for its later recognition.
ReplyCapture replyCapture(ScreenCapture capture) {
  ReplyCapture out{.text = capture.text,
                   .lines = capture.lines,
                   .recognized = capture.recognized,
                   .layout = capture.layout,
                   .image = panelImage(capture.image),
                   .jpeg = capture.jpeg,
                   .thumbnail = capture.thumbnail,
                   .cropped = capture.cropped,
                   .timings = capture.timings};
  out.source = std::make_shared<const ScreenCapture>(std::move(capture));
  return out;
}

void captureChatWindow(bool ocr, std::function<void(ChatReply::CaptureResult)> done) {
  ScreenContext::capture(ocr, [done = std::move(done)](ScreenContext::Result<ScreenCapture> r) {
    if (!r) {
      done(std::unexpected(r.error().message()));
    } else {
      done(replyCapture(std::move(*r)));
    }
  });
}

void recognizeLater(ReplyCapture capture, std::function<void(ReplyCapture)> done) {
  auto original = std::static_pointer_cast<const ScreenCapture>(capture.source);
  if (!original) {
    capture.recognized = true;
    done(std::move(capture));
    return;
  }
  ScreenContext::recognizeLater(*original, [done = std::move(done)](ScreenCapture recognized) {
    done(replyCapture(std::move(recognized)));
  });
}

}  // namespace

void ChatReply::start() {
  ReplyFiles::install();
  Environment environment;
  const bool gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
  if (gui) {
    environment.readClipboard = [] {
      auto* clipboard = QGuiApplication::clipboard();
      return clipboard ? clipboard->text().toStdString() : std::string();
    };
    // Recorded as the input method's own change, which the clipboard watch passes over.
    environment.writeClipboard = [](const std::string& text) {
      static_cast<void>(ClientKeys::shared().writeText(text));
    };
    environment.zoomImage = [](std::shared_ptr<const PanelImage> image) {
      ImageZoomPanel::shared().show(ImageZoomView::asShownOnScreen(
          std::move(image), platform::globalMouseLocation(), platform::screens()));
    };
    environment.pointer = [] {
      const QPoint at = QCursor::pos();
      return platform::Rect{{static_cast<double>(at.x()),
                             platform::primaryScreenHeight() - static_cast<double>(at.y())},
                            {0, 0}};
    };
  }
  environment.capture = &captureChatWindow;
  environment.recognizeLater = &recognizeLater;
  auto flow = std::make_shared<ChatReply>(std::move(environment));
  if (gui) flow->environment_.panel = std::make_shared<QtReplyPanel>(flow->model());
  ChatReplyFeatures::setShared(std::move(flow));
}

}  // namespace torvik
