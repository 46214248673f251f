// The CLIPBOARD selection on a display of the test's own, owned by xclip (another client): every
// target saved with its bytes, the clipboard taken for a text, and the saved targets served back
// byte for byte; the change count follows every new owner.

#include "AppKit/Clipboard.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "Events/Testing/Xvfb.h"

namespace torvik::platform {
namespace {

// Runs xclip with `arguments` and gives its output; none when it failed.
std::optional<std::string> xclip(const std::vector<std::string>& arguments,
                                 const std::string& input = {}) {
  // An owner (-i) stays behind as a daemon holding the clipboard: its output must not be the
  // pipe read here. A reader (-o) gives up after ten seconds.
  std::string command = input.empty() ? "timeout 10 xclip" : "xclip";
  for (const auto& argument : arguments) command += " '" + argument + "'";
  if (!input.empty()) {
    // Reading from a file keeps the owner's data exact, NULs included.
    command += " < '" + input + "' > /dev/null 2>&1";
  }
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  return ::pclose(pipe) == 0 ? std::optional<std::string>(out) : std::nullopt;
}

// Lets Qt's event loop run while waiting for `condition` (at most five seconds; nothing timed).
bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// What xclip reads of the clipboard's `type` while this process, perhaps its owner, answers in
// its event loop.
std::optional<std::string> readWhileServing(const std::string& type) {
  std::optional<std::string> served;
  std::atomic<bool> done = false;
  std::thread reader([&] {
    served = xclip({"-selection", "clipboard", "-t", type, "-o"});
    done = true;
  });
  // The reader ends by itself at the latest when xclip gives up after ten seconds.
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  reader.join();
  return served;
}

TEST(Clipboard, EveryTargetComesBackByteForByteAfterTheProgramTookTheClipboard) {
  if (std::system("command -v xclip >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xclip";
  Xvfb server;
  if (!server.ready()) GTEST_SKIP() << "Xvfb is not available";
  ::setenv("DISPLAY", server.name(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  int argc = 1;
  char name[] = "clipboard_test";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  auto clipboard = Clipboard::open(server.name());
  ASSERT_TRUE(clipboard);

  // A PNG-like payload with bytes a text conversion would change: NUL, CR LF, high bytes.
  static constexpr char kImage[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe";
  const std::string image(kImage, sizeof kImage - 1);
  const std::string imageFile = "/tmp/torvik-clipboard-test.png";
  std::ofstream(imageFile, std::ios::binary) << image;

  struct Case {
    const char* name;
    std::string type;  // the X target xclip owns
    std::string mime;  // the name Qt gives it
    std::string content;
  };
  const Case cases[] = {
      {"text", "UTF8_STRING", "text/plain", "你好 hello\n第二行"},
      {"an image", "image/png", "image/png", image},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = "/tmp/torvik-clipboard-test.data";
    std::ofstream(file, std::ios::binary) << c.content;
    const int64_t before = clipboard->changeCount();
    ASSERT_TRUE(xclip({"-selection", "clipboard", "-t", c.type, "-i"}, file));
    ASSERT_TRUE(eventually([&] { return clipboard->changeCount() > before; }));

    // A look names the target and gives the text only when there is one.
    const auto peek = clipboard->peek();
    ASSERT_TRUE(peek);
    EXPECT_NE(std::ranges::find(peek->types, c.mime), peek->types.end());
    EXPECT_EQ(peek->text.has_value(), c.mime == "text/plain");
    if (peek->text) {
      EXPECT_EQ(*peek->text, c.content);
    }

    const auto saved = clipboard->save();
    ASSERT_TRUE(saved);
    const auto found = std::ranges::find(*saved, c.mime, &Clipboard::Target::type);
    ASSERT_NE(found, saved->end());
    EXPECT_EQ(found->data, c.content);

    const int64_t owned = clipboard->changeCount();
    ASSERT_TRUE(clipboard->writeText("Hello there."));
    EXPECT_GT(clipboard->changeCount(), owned);
    EXPECT_EQ(readWhileServing("UTF8_STRING"), "Hello there.");

    ASSERT_TRUE(clipboard->restore(*saved));
    EXPECT_EQ(readWhileServing(c.type), c.content);
  }
  std::remove(imageFile.c_str());
}

}  // namespace
}  // namespace torvik::platform
