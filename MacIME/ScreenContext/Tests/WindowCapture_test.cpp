// Captures of real windows of another process, on an X server of the test's own. The test binary
// is also that other process: run with "--window KIND" it shows one window and says when it is
// drawn.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ScreenCaptureKit/WindowCapture.h"
#include "Events/Testing/Xvfb.h"
#include "ScreenCaptureKit/Testing/DesktopPrograms.h"
#include "Foundation/Dispatch.h"
#include "IMECore/L10n/L10n.h"
#include "MacIME/ScreenContext/ScreenContext.h"

extern char** environ;

namespace {

// The window of the other process: a chat-like pane, a blank one, or one too small to be a chat.
class ShownWindow final : public QWidget {
 public:
  explicit ShownWindow(std::string kind) : kind_(std::move(kind)) {
    if (kind_ == "tiny") {
      setFixedSize(200, 150);
    } else if (kind_ == "cover") {
      // A panel over the first line, as ours would lie over a chat window.
      setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
      setFixedSize(230, 120);
    } else {
      setFixedSize(700, 480);
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), kind_ == "cover" ? QColor(20, 20, 20) : QColor(245, 245, 245));
    if (kind_ == "chat") {
      QFont font("Noto Sans CJK SC");
      font.setPixelSize(15);
      painter.setFont(font);
      painter.setPen(Qt::black);
      painter.drawText(24, 60, QString::fromUtf8("周六同学聚会定在老地方"));
      painter.drawText(420, 120, QString::fromUtf8("好呀，我应该能到"));
      painter.drawText(24, 180, QStringLiteral("See you at seven"));
    }
    if (!told_) {
      told_ = true;
      // Once the first frame has reached the server.
      QTimer::singleShot(300, [] {
        std::printf("drawn\n");
        std::fflush(stdout);
      });
    }
  }

 private:
  std::string kind_;
  bool told_ = false;
};

int showWindow(int argc, char** argv, const std::string& kind, int x, int y) {
  QApplication app(argc, argv);
  ShownWindow window(kind);
  window.move(x, y);
  window.show();
  return app.exec();
}

}  // namespace

namespace torvik {
namespace {

// The other process, stopped with the object.
class OtherProcess {
 public:
  OtherProcess(const std::string& display, const std::string& kind,
               std::vector<std::string> place = {}) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
      if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0) {
        environment.emplace_back(*e);
      }
    }
    environment.push_back("DISPLAY=" + display);
    environment.push_back("QT_QPA_PLATFORM=xcb");
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string flag = "--window";
    std::string which = kind;
    std::vector<char*> argv = {self.data(), flag.data(), which.data()};
    for (auto& p : place) argv.push_back(p.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, self.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    output_ = fds[0];
  }
  ~OtherProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) ::close(output_);
  }

  [[nodiscard]] pid_t pid() const { return pid_; }

  // Waits (at most 30 s) until the window says it is drawn.
  [[nodiscard]] bool drawn() {
    if (pid_ <= 0) return false;
    pollfd fd{output_, POLLIN, 0};
    if (::poll(&fd, 1, 30000) <= 0) return false;
    char buffer[64] = {};
    return ::read(output_, buffer, sizeof buffer - 1) > 0 && std::strstr(buffer, "drawn");
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
};

ScreenContext::Result<ScreenCapture> capturedNow(bool ocr) {
  std::optional<ScreenContext::Result<ScreenCapture>> result;
  ScreenContext::capture(ocr, [&](ScreenContext::Result<ScreenCapture> r) { result = std::move(r); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!result && std::chrono::steady_clock::now() < deadline) {
    if (platform::drainMainQueue() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!result) return std::unexpected(ScreenContextError{ScreenContextError::Kind::capture, "no answer"});
  return std::move(*result);
}

// The desktops a capture meets: a bare X server, one with a window manager that reparents its
// windows and keeps the stacking list, and one where a compositor also keeps each window's pixels.
enum class Desktop { bare, managed, composited };

class RealWindows : public ::testing::TestWithParam<Desktop> {
 protected:
  void SetUp() override {
    L10n::sync("zh-Hans");
    if (!server_.ready()) GTEST_SKIP() << "no Xvfb";
    if (GetParam() != Desktop::bare) {
      manager_ = platform::DesktopProgram::windowManager(server_.name());
      if (!manager_) GTEST_SKIP() << "no window manager (openbox)";
    }
    if (GetParam() == Desktop::composited) {
      compositor_ = platform::DesktopProgram::compositor(server_.name());
      if (!compositor_) GTEST_SKIP() << "no compositor (xcompmgr)";
    }
    capture_ = platform::WindowCapture::openX11(server_.name());
    ASSERT_TRUE(capture_);
    platform::WindowCapture::setShared(capture_);
  }
  void TearDown() override { platform::WindowCapture::setShared(nullptr); }

  platform::Xvfb server_;
  std::unique_ptr<platform::DesktopProgram> manager_;
  std::unique_ptr<platform::DesktopProgram> compositor_;
  std::shared_ptr<platform::WindowCapture> capture_;
};

INSTANTIATE_TEST_SUITE_P(Desktops, RealWindows,
                         ::testing::Values(Desktop::bare, Desktop::managed, Desktop::composited),
                         [](const auto& info) {
                           return std::string(info.param == Desktop::bare      ? "bare"
                                              : info.param == Desktop::managed ? "managed"
                                                                               : "composited");
                         });

TEST_P(RealWindows, TheOtherProcessWindowIsListedAndRead) {
  OtherProcess other(server_.name(), "chat");
  ASSERT_TRUE(other.drawn());
  const auto listing = capture_->listWindows();
  ASSERT_TRUE(listing.has_value()) << listing.error();
  const auto it = std::ranges::find_if(
      listing->windows, [&](const auto& w) { return w.pid == static_cast<int64_t>(other.pid()); });
  ASSERT_NE(it, listing->windows.end());
  EXPECT_EQ(it->frame.size, (platform::Size{700, 480}));
  EXPECT_EQ(it->layer, 0);

  const auto capture = capturedNow(true);
  ASSERT_TRUE(capture.has_value()) << capture.error().message();
  EXPECT_EQ(capture->image.size(), QSize(700, 480));
  ASSERT_EQ(capture->layout.size(), 3u) << capture->text;
  EXPECT_EQ(capture->layout[0].text, "周六同学聚会定在老地方");
  EXPECT_EQ(capture->layout[1].text, "好呀，我应该能到");
  EXPECT_EQ(capture->layout[2].text, "See you at seven");
  // The reply at x 420 of 700 stands right of the others.
  EXPECT_NEAR(capture->layout[1].minX, 420.0 / 700, 0.01);
  EXPECT_EQ(capture->lines, 3);
  EXPECT_TRUE(capture->timings.starts_with("列窗口 ")) << capture->timings;
}

// Only the compositor keeps a window's own pixels: without one the capture reads the screen, where
// a panel lying over the chat window hides its first line.
TEST_P(RealWindows, APanelOverTheWindowStaysOutWhereACompositorRuns) {
  OtherProcess chat(server_.name(), "chat");
  ASSERT_TRUE(chat.drawn());
  const auto listing = capture_->listWindows();
  ASSERT_TRUE(listing.has_value());
  const auto it = std::ranges::find_if(
      listing->windows, [&](const auto& w) { return w.pid == static_cast<int64_t>(chat.pid()); });
  ASSERT_NE(it, listing->windows.end());
  OtherProcess cover(server_.name(), "cover",
                     {std::to_string(static_cast<int>(it->frame.origin.x)),
                      std::to_string(static_cast<int>(it->frame.origin.y))});
  ASSERT_TRUE(cover.drawn());
  const auto capture = capturedNow(true);
  ASSERT_TRUE(capture.has_value()) << capture.error().message();
  const bool firstLineRead = capture->text.find("周六同学聚会定在老地方") != std::string::npos;
  EXPECT_EQ(firstLineRead, GetParam() == Desktop::composited) << capture->text;
  EXPECT_NE(capture->text.find("See you at seven"), std::string::npos) << capture->text;
}

TEST_P(RealWindows, ABlankWindowGivesNoTextAndATinyOneNoWindow) {
  {
    OtherProcess other(server_.name(), "blank");
    ASSERT_TRUE(other.drawn());
    const auto capture = capturedNow(true);
    ASSERT_TRUE(capture.has_value()) << capture.error().message();
    EXPECT_EQ(capture->text, "");
    EXPECT_EQ(capture->lines, 0);
    EXPECT_TRUE(capture->recognized);
    EXPECT_TRUE(capture->jpeg.has_value());
  }
  {
    OtherProcess other(server_.name(), "tiny");
    ASSERT_TRUE(other.drawn());
    const auto capture = capturedNow(true);
    ASSERT_FALSE(capture.has_value());
    EXPECT_EQ(capture.error().kind, ScreenContext::Failure::noWindow);
    EXPECT_EQ(capture.error().message(), "没找到聊天窗口");
  }
}

}  // namespace
}  // namespace torvik

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--window") {
    return showWindow(argc, argv, argv[2], argc >= 5 ? std::atoi(argv[3]) : 0,
                      argc >= 5 ? std::atoi(argv[4]) : 0);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
