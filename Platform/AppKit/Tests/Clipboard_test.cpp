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
#include <memory>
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

// A Qt application on a display of the test's own, and that display's clipboard; xclip is needed
// as another client.
class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v xclip >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xclip";
    if (!server_.ready()) GTEST_SKIP() << "Xvfb is not available";
    ::setenv("DISPLAY", server_.name(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    app_ = std::make_unique<QGuiApplication>(argc_, argv_);
    clipboard_ = Clipboard::open(server_.name());
    ASSERT_TRUE(clipboard_);
  }
  void TearDown() override {
    clipboard_.reset();
    app_.reset();
  }

  std::unique_ptr<Clipboard> clipboard_;

 private:
  Xvfb server_;
  int argc_ = 1;
  char name_[15] = "clipboard_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QGuiApplication> app_;
};

TEST_F(ClipboardTest, EveryTargetComesBackByteForByteAfterTheProgramTookTheClipboard) {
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
    const int64_t before = clipboard_->changeCount();
    ASSERT_TRUE(xclip({"-selection", "clipboard", "-t", c.type, "-i"}, file));
    ASSERT_TRUE(eventually([&] { return clipboard_->changeCount() > before; }));

    // A look names the target and gives the text only when there is one.
    const auto peek = clipboard_->peek();
    ASSERT_TRUE(peek);
    EXPECT_NE(std::ranges::find(peek->types, c.mime), peek->types.end());
    EXPECT_EQ(peek->text.has_value(), c.mime == "text/plain");
    if (peek->text) {
      EXPECT_EQ(*peek->text, c.content);
    }

    const auto saved = clipboard_->save();
    ASSERT_TRUE(saved);
    const auto found = std::ranges::find(*saved, c.mime, &Clipboard::Target::type);
    ASSERT_NE(found, saved->end());
    EXPECT_EQ(found->data, c.content);

    const int64_t owned = clipboard_->changeCount();
    ASSERT_TRUE(clipboard_->writeText("Hello there."));
    EXPECT_GT(clipboard_->changeCount(), owned);
    EXPECT_EQ(readWhileServing("UTF8_STRING"), "Hello there.");

    ASSERT_TRUE(clipboard_->restore(*saved));
    EXPECT_EQ(readWhileServing(c.type), c.content);
  }
  std::remove(imageFile.c_str());
}

// A GTK program's copy, as Qt's, offers the selection protocol's own targets beside its text;
// MULTIPLE and SAVE_TARGETS read as nothing. The clipboard is saved without them, not refused
// whole (no copy or paste could then be made over it), and comes back whole.
TEST_F(ClipboardTest, AToolkitsCopyIsSavedWithoutTheProtocolsOwnTargets) {
  if (std::system("/usr/bin/python3 -c 'import gi' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no PyGObject for a GTK owner";
  }
  // The owner copies its text and keeps the clipboard until its standard input ends.
  const std::string script = "/tmp/torvik-clipboard-gtk-owner.py";
  std::ofstream(script) << "import gi, sys\n"
                           "gi.require_version('Gtk', '3.0')\n"
                           "from gi.repository import Gdk, GLib, Gtk\n"
                           "Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_text('你好 gtk', -1)\n"
                           "GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP,\n"
                           "                  lambda *a: Gtk.main_quit())\n"
                           "Gtk.main()\n";
  const int64_t before = clipboard_->changeCount();
  FILE* owner = ::popen(("/usr/bin/python3 " + script).c_str(), "w");
  ASSERT_NE(owner, nullptr);
  EXPECT_TRUE(eventually([&] { return clipboard_->changeCount() > before; }));

  const auto saved = clipboard_->save();
  ASSERT_TRUE(saved);
  for (const char* protocol : {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS"}) {
    EXPECT_EQ(std::ranges::find(*saved, protocol, &Clipboard::Target::type), saved->end())
        << protocol;
  }
  const auto text = std::ranges::find(*saved, "text/plain", &Clipboard::Target::type);
  ASSERT_NE(text, saved->end());
  EXPECT_EQ(text->data, "你好 gtk");
  const auto peek = clipboard_->peek();
  ASSERT_TRUE(peek);
  EXPECT_EQ(peek->text, std::optional<std::string>("你好 gtk"));
  EXPECT_EQ(std::ranges::find(peek->types, "MULTIPLE"), peek->types.end());
  ::pclose(owner);

  ASSERT_TRUE(clipboard_->writeText("Hello there."));
  ASSERT_TRUE(clipboard_->restore(*saved));
  EXPECT_EQ(readWhileServing("UTF8_STRING"), "你好 gtk");
  std::remove(script.c_str());
}

}  // namespace
}  // namespace torvik::platform
