#include "Events/X11SelectionReader.h"

#include "Events/Testing/Xvfb.h"

// gtest before Xlib: Xlib's macros (None, Bool, Status) would break gtest's templates.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
// clang-format on

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace torvik::platform {
namespace {

TEST(SelectionText, TakesValidTextOnly) {
  struct Case {
    std::string type;
    std::string bytes;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"UTF8_STRING", "héllo 世界\n\ttab", "héllo 世界\n\ttab"},
      {"text/plain;charset=utf-8", "ok", "ok"},
      {"STRING", "caf\xe9", "caf\xc3\xa9"},
      {"UTF8_STRING", "bad \xc3", std::nullopt},
      {"UTF8_STRING", "\xed\xa0\x80", std::nullopt},  // a surrogate
      {"UTF8_STRING", "\xc0\xaf", std::nullopt},      // an overlong form
      {"UTF8_STRING", std::string("nul\0inside", 10), std::nullopt},
      {"STRING", "bell\x07", std::nullopt},
      {"image/png", "\x89PNG", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " " + c.bytes);
    EXPECT_EQ(selectionText(c.type, c.bytes), c.expected);
  }
}

// A client that owns PRIMARY and answers requests for it as told: with `text`, never, or with
// an INCR transfer.
class PrimaryOwner {
 public:
  enum class Mode { answer, silent, incremental };

  PrimaryOwner(const char* displayName, Mode mode, std::string text)
      : mode_(mode), text_(std::move(text)) {
    display_ = XOpenDisplay(displayName);
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display_, XA_PRIMARY, window_, CurrentTime);
    XSync(display_, False);
    thread_ = std::thread([this] { run(); });
  }
  ~PrimaryOwner() {
    stop_ = true;
    thread_.join();
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }

 private:
  void run() {
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    const Atom incr = XInternAtom(display_, "INCR", False);
    while (!stop_) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != SelectionRequest || mode_ == Mode::silent) continue;
        const XSelectionRequestEvent& request = event.xselectionrequest;
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = request.property;
        if (mode_ == Mode::incremental) {
          const long size = 1 << 20;
          XChangeProperty(display_, request.requestor, request.property, incr, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(&size), 1);
        } else if (request.target == utf8) {
          XChangeProperty(display_, request.requestor, request.property, utf8, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(text_.data()),
                          static_cast<int>(text_.size()));
        } else {
          reply.property = None;
        }
        XSendEvent(display_, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        XFlush(display_);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  Display* display_ = nullptr;
  Window window_ = 0;
  Mode mode_;
  std::string text_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(X11SelectionReader, ReadsTheOwnersTextAndGivesUpOnOwnersThatFailIt) {
  Xvfb server;
  if (!server.ready()) GTEST_SKIP() << "Xvfb is not available";
  auto reader = X11SelectionReader::open(server.name());
  ASSERT_TRUE(reader);
  using Failure = X11SelectionReader::Failure;
  EXPECT_EQ(reader->readText("PRIMARY", 0.5, 1000), std::unexpected(Failure::noOwner));
  struct Case {
    const char* name;
    PrimaryOwner::Mode mode;
    std::string text;
    size_t maxBytes;
    std::expected<std::string, Failure> expected;
  };
  const Case cases[] = {
      {"text", PrimaryOwner::Mode::answer, "selected 文字", 1000, "selected 文字"},
      {"more than the limit", PrimaryOwner::Mode::answer, std::string(2000, 'x'), 1000,
       std::unexpected(Failure::tooLarge)},
      {"binary", PrimaryOwner::Mode::answer, std::string("\x01\x02\xff", 3), 1000,
       std::unexpected(Failure::notText)},
      {"in pieces", PrimaryOwner::Mode::incremental, "", 1000, std::unexpected(Failure::tooLarge)},
      {"no answer", PrimaryOwner::Mode::silent, "", 1000, std::unexpected(Failure::timedOut)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrimaryOwner owner(server.name(), c.mode, c.text);
    EXPECT_EQ(reader->readText("PRIMARY", 0.3, c.maxBytes), c.expected);
  }
}

}  // namespace
}  // namespace torvik::platform
