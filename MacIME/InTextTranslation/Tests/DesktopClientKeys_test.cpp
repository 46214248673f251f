// Keys typed into the client's window on a display of the test's own: only into the window of
// the program being served, and never an application shortcut into a terminal (a window whose
// WM_CLASS is a terminal's), where Control-V or Control-C would reach the program inside.

#include "MacIME/InTextTranslation/DesktopClientKeys.h"

#include "AppKit/Clipboard.h"
#include "Events/Testing/Xvfb.h"
#include "Events/X11SyntheticKeys.h"

// gtest before Xlib: Xlib's macros (None, Bool, Status) would break gtest's templates.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
// clang-format on
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace torvik {
namespace {

using Key = ClientKeys::Key;

// A focused top-level window of this process with the given WM_CLASS, and the keys it receives.
class Window {
 public:
  Window(const char* display, const char* instance, const char* className) {
    display_ = XOpenDisplay(display);
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 100, 0, 0, 0);
    XClassHint hint{const_cast<char*>(instance), const_cast<char*>(className)};
    XSetClassHint(display_, window_, &hint);
    const unsigned long pid = static_cast<unsigned long>(::getpid());
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL,
                    32, PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    XSelectInput(display_, window_, KeyPressMask | StructureNotifyMask);
    XMapWindow(display_, window_);
    for (XEvent event;;) {
      XNextEvent(display_, &event);
      if (event.type == MapNotify) break;
    }
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
  }
  ~Window() { XCloseDisplay(display_); }

  // The keysyms of the key presses received so far (with "ctrl+" when Control was held).
  std::vector<std::string> presses() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XSync(display_, False);
    std::vector<std::string> keys;
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type != KeyPress) continue;
      const KeySym sym = XLookupKeysym(&event.xkey, 0);
      if (sym == XK_Control_L) continue;
      const char* name = XKeysymToString(sym);
      keys.push_back(std::string((event.xkey.state & ControlMask) ? "ctrl+" : "") +
                     (name ? name : "?"));
    }
    return keys;
  }

 private:
  Display* display_ = nullptr;
  ::Window window_ = 0;
};

std::string ownProgram() { return std::filesystem::read_symlink("/proc/self/exe").filename(); }

TEST(DesktopClientKeys, KeysGoOnlyToTheServedProgramAndNoShortcutToATerminal) {
  platform::Xvfb server;
  if (!server.ready()) GTEST_SKIP() << "Xvfb is not available";
  struct Case {
    const char* name;
    const char* instance;
    const char* className;
    std::vector<std::string> received;
  };
  const Case cases[] = {
      {"an editor", "torvik-field", "Torvik-field", {"ctrl+a", "ctrl+v", "BackSpace"}},
      {"xterm", "xterm", "XTerm", {"BackSpace"}},
      {"a terminal told by its class alone", "main", "Gnome-terminal", {"BackSpace"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Window window(server.name(), c.instance, c.className);
    DesktopClientKeys keys(platform::X11SyntheticKeys::open(server.name()), nullptr);
    ASSERT_TRUE(keys.canPostKeys());
    EXPECT_EQ(keys.pid("some-other-program"), std::nullopt);
    const auto pid = keys.pid(ownProgram());
    ASSERT_EQ(pid, ::getpid());
    // Another process's window is never typed into.
    EXPECT_FALSE(keys.postKey(Key::backspace, *pid + 1));
    const bool shortcuts = c.received.size() == 3;
    EXPECT_EQ(keys.postKey(Key::selectAll, *pid), shortcuts);
    EXPECT_EQ(keys.postKey(Key::paste, *pid), shortcuts);
    EXPECT_TRUE(keys.postKey(Key::backspace, *pid));
    EXPECT_EQ(window.presses(), c.received);
  }
}

TEST(DesktopClientKeys, TerminalClassesAreToldWithoutCase) {
  struct Case {
    const char* instance;
    const char* className;
    bool terminal;
  };
  const Case cases[] = {{"xterm", "XTerm", true},       {"konsole", "Konsole", true},
                        {"Alacritty", "Alacritty", true}, {"kitty", "kitty", true},
                        {"gedit", "Gedit", false},      {"xtermish", "Editor", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.instance);
    EXPECT_EQ(platform::isTerminalWindowClass(c.instance, c.className), c.terminal);
  }
}

TEST(DesktopClientKeys, AProcessGoesByItsCommandsAndScriptsNames) {
  const auto names = platform::processNames(
      "python3\n", "/usr/bin/python3.11",
      std::string_view("/usr/bin/python3\0/tmp/gtk_entry.py\0--title\0", 43));
  EXPECT_EQ(names, (std::vector<std::string>{"python3", "python3.11", "gtk_entry.py"}));
  EXPECT_TRUE(platform::processNames("\xff\n", "", "").empty());
}

}  // namespace
}  // namespace torvik
