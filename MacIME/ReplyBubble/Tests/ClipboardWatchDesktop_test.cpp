// The clipboard watch on a display of the test's own, over the clipboard the input method writes
// through: its own writes never count as the user's copies, whatever the clipboard went through
// between the program's start and the watch's, while a copy by another program still does.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <chrono>
#include <functional>
#include <thread>

#include "AppKit/QtMainExecutor.h"
#include "Events/Testing/Xvfb.h"
#include "MacIME/InTextTranslation/ChatApps.h"
#include "MacIME/InTextTranslation/DesktopClientKeys.h"
#include "MacIME/ReplyBubble/ClipboardWatch.h"
#include "MacIME/ReplyBubble/DesktopClipboardReader.h"

namespace torvik {
namespace {

// Another program takes the clipboard with `text` (xclip stays behind to serve it).
bool copyElsewhere(const std::string& text) {
  const std::string command =
      "printf '%s' '" + text + "' | xclip -selection clipboard -i > /dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Lets Qt's event loop (the main queue) run for `seconds`, the watch ticking every 0.3 s, or
// until `done` holds.
void run(ClipboardWatch& watch, double seconds, const std::function<bool()>& done = nullptr) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  auto tick = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < end && !(done && done())) {
    if (std::chrono::steady_clock::now() >= tick) {
      watch.checkClipboard();
      tick += std::chrono::milliseconds(300);
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST(ClipboardWatchOnTheDesktop, OwnWritesAreNotCopiesWhateverCameBeforeTheWatch) {
  if (std::system("command -v xclip >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xclip";
  platform::Xvfb server;
  if (!server.ready()) GTEST_SKIP() << "Xvfb is not available";
  ::setenv("DISPLAY", server.name(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  int argc = 1;
  char name[] = "clipboardwatch_desktop_test";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  auto executor = platform::QtMainExecutor::make();
  executor->installAsMainQueue();
  ChatSharedState::shared() = ChatSharedState{};

  // As at the program's start; the watch starts only with the first field.
  DesktopClientKeys::start();
  ASSERT_TRUE(DesktopClientKeys::clipboardChanges());
  const int64_t atStart = ClientKeys::shared().changeCount();
  ASSERT_TRUE(copyElsewhere("早上复制的"));
  for (int i = 0; i < 500 && ClientKeys::shared().changeCount() == atStart; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(ClientKeys::shared().changeCount(), atStart);

  std::vector<std::string> pushed;
  {
    const auto readQueue = platform::DispatchQueue::makeSerial("torvik.clipboard.read",
                                                               platform::QualityOfService::utility);
    ClipboardWatch::Environment environment;
    environment.clock = platform::Clock::system();
    environment.readQueue = readQueue.get();
    environment.reader = DesktopClipboardReader::open();
    ASSERT_TRUE(environment.reader);
    environment.isCurrentInputSource = [] { return true; };
    environment.frontChatProgram = [] { return std::optional<std::string>("wechat"); };
    environment.replyPanelVisible = [] { return false; };
    environment.replyBubbleOn = [] { return true; };
    environment.activeFieldSensitive = [] { return false; };
    environment.cloudActive = [] { return true; };
    environment.push = [&pushed](const std::string& text) { pushed.push_back(text); };
    ClipboardWatch watch(std::move(environment));
    run(watch, 0.9);

    // The translation card's copy button.
    ASSERT_TRUE(ClientKeys::shared().writeText("卡片上复制的译文"));
    run(watch, 2.0);
    EXPECT_TRUE(pushed.empty());
    EXPECT_FALSE(ChatSharedState::shared().copyPending);

    ASSERT_TRUE(copyElsewhere("下午复制的"));
    run(watch, 5.0, [&] { return !pushed.empty(); });
    EXPECT_EQ(pushed, std::vector<std::string>{"下午复制的"});
    EXPECT_TRUE(ChatSharedState::shared().copyPending);
  }
  ClientKeys::setShared(nullptr);
  EXPECT_FALSE(DesktopClientKeys::clipboardChanges());
  platform::resetMainQueue();
  ChatSharedState::shared() = ChatSharedState{};
}

}  // namespace
}  // namespace torvik
