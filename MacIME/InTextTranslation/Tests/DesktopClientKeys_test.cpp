// Keys typed into the client's window on a display of the test's own: only into the window of
// the program being served, and never an application shortcut into a terminal (a window whose
// WM_CLASS is a terminal's), where Control-V or Control-C would reach the program inside.

#include "MacIME/InTextTranslation/DesktopClientKeys.h"

#include "AppKit/Clipboard.h"
#include "Events/Testing/Xvfb.h"
#include "Events/X11SyntheticKeys.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "Events/Testing/X11TestWindow.h"

namespace torvik {
namespace {

using Key = ClientKeys::Key;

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
    platform::X11TestWindow window(server.name(), c.instance, c.className);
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
