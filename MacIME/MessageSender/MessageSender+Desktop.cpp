#include <QImage>

#include "Events/ReturnFocus.h"
#include "Events/X11SyntheticKeys.h"
#include "Foundation/Dispatch.h"
#include "MacIME/InputController/MenuSeams.h"
#include "MacIME/InputController/ReplaceSeams.h"
#include "MacIME/InputController/TorvikInputController.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacIME/MessageSender/MessageSender.h"
#include "MacIME/ScreenContext/ScreenContext.h"
#include "ScreenCaptureKit/WindowCapture.h"
#include "Vision/TextRecognizer.h"

namespace torvik {
namespace {

using platform::Public;

// The window list's front-most ordinary window of `pid`.
std::optional<platform::ListedWindow> frontWindowOf(int32_t pid) {
  auto capture = platform::WindowCapture::shared();
  if (!capture) return std::nullopt;
  auto listing = capture->listWindows();
  if (!listing) return std::nullopt;
  for (const auto& window : listing->windows) {
    if (window.pid == std::optional<int64_t>(pid) && window.layer == 0) return window;
  }
  return std::nullopt;
}

class X11Desktop final : public MessageSender::Desktop {
 public:
  X11Desktop() : keys_(platform::X11SyntheticKeys::open()) {}

  bool keysAllowed() override {
    return keys_ != nullptr && DesktopServices::shared().accessibilityTrusted();
  }
  bool screenCaptureAllowed() override { return DesktopServices::shared().screenCaptureAllowed(); }

  std::optional<MessageSender::Window> findWindow(
      const std::vector<std::string>& programs) override {
    auto capture = platform::WindowCapture::shared();
    if (!capture) return std::nullopt;
    auto listing = capture->listWindows();
    if (!listing) return std::nullopt;
    for (const auto& program : programs) {
      for (const auto& window : listing->windows) {
        if (!window.pid || window.layer != 0) continue;
        const auto pid = static_cast<pid_t>(*window.pid);
        // Only this user's programs are driven.
        if (platform::ReturnFocus::sameUser(pid) && platform::processRuns(pid, program)) {
          return MessageSender::Window{window.id, static_cast<int32_t>(pid)};
        }
      }
    }
    return std::nullopt;
  }

  bool activate(const MessageSender::Window& window) override {
    // Already in front, or asked to the front through the window manager.
    if (auto active = activeWindow(); active && active->pid == window.pid) return true;
    return platform::ReturnFocus::activate(window.pid);
  }

  std::optional<MessageSender::Window> activeWindow() override {
    if (!keys_) return std::nullopt;
    const auto active = keys_->activeWindow();
    if (!active || !active->pid) return std::nullopt;
    return MessageSender::Window{active->window, static_cast<int32_t>(*active->pid)};
  }

  bool post(MessageSender::Key key) override {
    if (!keys_) return false;
    using Posted = platform::X11SyntheticKeys::Key;
    switch (key) {
      case MessageSender::Key::search:
        return keys_->post(Posted::find);
      case MessageSender::Key::quickSwitch:
        return keys_->post(Posted::quickSwitch);
      case MessageSender::Key::selectAll:
        return keys_->post(Posted::selectAll);
      case MessageSender::Key::returnKey:
        return keys_->post(Posted::returnKey);
      case MessageSender::Key::escape:
        return keys_->post(Posted::escape);
    }
    return false;
  }

  // The input method's own field of that process takes the text, as a commit.
  bool commit(const MessageSender::Window& window, std::string_view text) override {
    auto controller = TorvikInputController::active();
    if (!controller || !controller->isActivated()) return false;
    auto* client = controller->client();
    if (client == nullptr) return false;
    const std::string program = client->bundleIdentifier();
    if (program.empty() || !platform::processRuns(window.pid, program)) return false;
    client->insertText(text, imk::TextRange{});
    return true;
  }

  void copy(std::string_view text) override {
    static_cast<void>(ClientKeys::shared().writeText(text));
  }

  void readTitle(const MessageSender::Window& window,
                 std::function<void(std::optional<std::string>)> done) override {
    const auto listed = frontWindowOf(window.pid);
    auto capture = platform::WindowCapture::shared();
    if (!listed || !capture || listed->frame.isEmpty()) return done(std::nullopt);
    auto grabbed = capture->grab(*listed);
    if (!grabbed) return done(std::string());
    // The chat's title sits in the top of the window, right of the list of chats.
    const QImage image = *grabbed;
    const int left = image.width() / 4;
    const QImage top = image.copy(left, 0, image.width() - left, std::min(80, image.height()));
    ScreenContext::recognitionQueue().async([top, done = std::move(done)] {
      std::string seen;
      if (auto lines = platform::recognizeTextLines(top, platform::RecognitionLevel::accurate)) {
        for (const auto& line : *lines) seen += (seen.empty() ? "" : "\n") + line.text;
      }
      platform::mainQueue().async([done, seen = std::move(seen)] { done(seen); });
    });
  }

 private:
  std::unique_ptr<platform::X11SyntheticKeys> keys_;
};

}  // namespace

void MessageSender::start() {
  Environment environment;
  environment.desktop = std::make_shared<X11Desktop>();
  environment.log = [](std::string_view line) { macLog().info("{}", Public(line)); };
  ChatMessaging::setShared(std::make_shared<MessageSender>(std::move(environment)));
}

}  // namespace torvik
