#include "Accessibility/AtspiFocusInspector.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Events/Testing/Xvfb.h"
#include "InputMethodKit/Testing/PrivateBus.h"

extern char** environ;

namespace torvik::platform {

// Readable answers in failure messages.
void PrintTo(const std::expected<FocusedField, FocusInspector::Failure>& answer,
             std::ostream* out) {
  if (!answer) {
    constexpr const char* kNames[] = {"notTrusted", "noFocus", "timedOut"};
    *out << kNames[static_cast<int>(answer.error())];
    return;
  }
  *out << "role \"" << answer->role << "\" hints";
  for (const auto& hint : answer->hints) *out << " \"" << hint << '"';
}

namespace {

using Failure = FocusInspector::Failure;

bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 200; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return condition();
}

// A program of the test's own with the environment given on top of the test's, its standard
// input and output on pipes; stopped (and continued first, if it was stopped) with the object.
class Child {
 public:
  Child(std::vector<std::string> arguments, const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
      const std::string text = *entry;
      const auto equals = text.find('=');
      if (equals != std::string::npos)
        environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [key, value] : extra) environment[key] = value;
    std::vector<std::string> entries;
    for (const auto& [key, value] : environment) entries.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  ~Child() {
    if (input_ >= 0) ::close(input_);
    if (output_ >= 0) ::close(output_);
    if (pid_ > 0) {
      ::kill(pid_, SIGCONT);
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }

  void say(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // The next line the program writes; empty when none came within 20 s.
  std::string nextLine() {
    std::string line;
    pollfd descriptor{output_, POLLIN, 0};
    char c;
    while (::poll(&descriptor, 1, 20000) == 1 && ::read(output_, &c, 1) == 1) {
      if (c == '\n') return line;
      line += c;
    }
    return "";
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
};

bool busHasName(const std::string& address, const char* name) {
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* connection = dbus_connection_open_private(address.c_str(), &error);
  bool has = false;
  if (connection && dbus_bus_register(connection, &error)) {
    has = dbus_bus_name_has_owner(connection, name, &error);
  }
  if (connection) {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
  }
  dbus_error_free(&error);
  return has;
}

// A desktop of the test's own: an X server, a session bus, and on it the accessibility bus
// launcher, which owns org.a11y.Bus and starts the accessibility bus (whose own configuration
// starts the registry daemon on demand). The variables it sets are the process's, so the
// libatspi of this process finds this bus.
class AccessibleDesktop {
 public:
  AccessibleDesktop() {
    if (!server_.ready()) return;
    char folder[] = "/tmp/torvik-atspi-XXXXXX";
    if (!::mkdtemp(folder)) return;
    runtime_ = folder;
    ::setenv("XDG_RUNTIME_DIR", folder, 1);
    ::setenv("DISPLAY", server_.name(), 1);
    ::unsetenv("AT_SPI_BUS_ADDRESS");
    bus_ = std::make_unique<imk::PrivateBus>(imk::PrivateBus::defaultConfig());
    if (bus_->address().empty()) return;
    launcher_ = std::make_unique<Child>(
        std::vector<std::string>{kLauncher, "--launch-immediately", "--a11y=1"},
        std::map<std::string, std::string>{});
    ready_ = launcher_->pid() > 0 &&
             eventually([&] { return busHasName(bus_->address(), "org.a11y.Bus"); });
  }
  ~AccessibleDesktop() {
    launcher_.reset();
    bus_.reset();
    if (!runtime_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(runtime_, ignored);
    }
  }

  // Why the desktop cannot be made here, or empty when it is ready.
  [[nodiscard]] std::string missing() const {
    if (!server_.ready()) return "Xvfb is not available";
    if (::access(kLauncher, X_OK) != 0)
      return "at-spi-bus-launcher is not installed (at-spi2-core)";
    if (!bus_ || bus_->address().empty()) return "dbus-daemon did not start";
    return ready_ ? "" : "the accessibility bus launcher did not take its name";
  }

  // The window of fields as an accessible Qt program on this desktop.
  [[nodiscard]] std::unique_ptr<Child> startWindow() const {
    return std::make_unique<Child>(std::vector<std::string>{TORVIK_FIELD_WINDOW},
                                   std::map<std::string, std::string>{
                                       {"QT_QPA_PLATFORM", "xcb"},
                                       {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
                                   });
  }

 private:
  static constexpr const char* kLauncher = "/usr/libexec/at-spi-bus-launcher";
  Xvfb server_;
  std::string runtime_;
  std::unique_ptr<imk::PrivateBus> bus_;
  std::unique_ptr<Child> launcher_;
  bool ready_ = false;
};

TEST(AtspiFocusInspector, DoesNotOpenWithoutAnAccessibilityBus) {
  // A session bus on which nobody owns org.a11y.Bus, and no display to find a bus address on.
  imk::PrivateBus bus(imk::PrivateBus::defaultConfig());
  if (bus.address().empty()) GTEST_SKIP() << "dbus-daemon did not start";
  ::unsetenv("DISPLAY");
  ::unsetenv("AT_SPI_BUS_ADDRESS");
  EXPECT_EQ(AtspiFocusInspector::open(), nullptr);
  // Nothing is left half-open: a later attempt is judged afresh.
  EXPECT_EQ(AtspiFocusInspector::open(), nullptr);
}

TEST(AtspiFocusInspector, DescribesTheFocusedFieldOfAQtWindow) {
  AccessibleDesktop desktop;
  if (auto why = desktop.missing(); !why.empty()) GTEST_SKIP() << why;
  // Generous bounds: this test is about what is read, not about how fast (see the next test).
  auto inspector = AtspiFocusInspector::open({.requestTimeout = 2.0, .answerTimeout = 10.0});
  ASSERT_NE(inspector, nullptr);
  EXPECT_EQ(AtspiFocusInspector::open(), nullptr) << "libatspi's state is the process's";
  // No focus event has been seen yet.
  EXPECT_EQ(inspector->focusedField(), std::unexpected(Failure::noFocus));

  auto window = desktop.startWindow();
  ASSERT_EQ(window->nextLine(), "ready");

  struct Case {
    const char* field;
    FocusedField expected;
  } cases[] = {
      // Qt gives the placeholder as the description.
      {"code", {"text", "", {"Verification code"}}},
      // The name comes from the label that is the field's buddy, and so does the labelled-by
      // relation.
      {"password", {"secureText", "", {"Password", "Password"}}},
      {"labelled", {"text", "", {"Spinner", "密码"}}},
      {"code", {"text", "", {"Verification code"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    window->say(std::string("focus ") + c.field);
    ASSERT_EQ(window->nextLine(), std::string("focused ") + c.field);
    std::expected<FocusedField, Failure> last = std::unexpected(Failure::noFocus);
    eventually([&] {
      last = inspector->focusedField();
      return last == c.expected;
    });
    EXPECT_EQ(last, c.expected);
  }
}

TEST(AtspiFocusInspector, ReadsTheCharacterExtentsOfTheFocusedField) {
  AccessibleDesktop desktop;
  if (auto why = desktop.missing(); !why.empty()) GTEST_SKIP() << why;
  auto inspector = AtspiFocusInspector::open({.requestTimeout = 2.0, .answerTimeout = 10.0});
  ASSERT_NE(inspector, nullptr);
  EXPECT_EQ(inspector->characterExtents(0), std::nullopt) << "no focused field yet";
  auto window = desktop.startWindow();
  ASSERT_EQ(window->nextLine(), "ready");
  window->say("focus sentence");
  ASSERT_EQ(window->nextLine(), "focused sentence");
  std::optional<Rect> first;
  eventually([&] { return (first = inspector->characterExtents(0)).has_value(); });
  ASSERT_TRUE(first);
  const auto second = inspector->characterExtents(1);
  ASSERT_TRUE(second);
  EXPECT_GT(first->height(), 6);
  EXPECT_NEAR(second->minY(), first->minY(), 1);
  EXPECT_GT(second->minX(), first->minX());
  EXPECT_EQ(inspector->characterExtents(40), std::nullopt) << "past the text";
}

TEST(AtspiFocusInspector, ReadsAndReplacesTheTextOfTheFocusedField) {
  AccessibleDesktop desktop;
  if (auto why = desktop.missing(); !why.empty()) GTEST_SKIP() << why;
  auto inspector = AtspiFocusInspector::open({.requestTimeout = 2.0, .answerTimeout = 10.0});
  ASSERT_NE(inspector, nullptr);
  EXPECT_EQ(inspector->focusedText(), std::nullopt) << "no focused field yet";
  EXPECT_FALSE(inspector->replaceFocusedText(0, 0, "x"));
  auto window = desktop.startWindow();
  ASSERT_EQ(window->nextLine(), "ready");

  window->say("focus password");
  ASSERT_EQ(window->nextLine(), "focused password");
  std::expected<FocusedField, Failure> field = std::unexpected(Failure::noFocus);
  eventually([&] { return (field = inspector->focusedField()) && field->role == "secureText"; });
  ASSERT_TRUE(field && field->role == "secureText") << ::testing::PrintToString(field);
  EXPECT_EQ(inspector->focusedText(), std::nullopt) << "a password field is never read";
  EXPECT_FALSE(inspector->replaceFocusedText(0, 0, "x"));

  window->say("focus sentence");
  ASSERT_EQ(window->nextLine(), "focused sentence");
  std::optional<FocusedText> text;
  eventually([&] { return (text = inspector->focusedText()) && text->text == "今天天气很好"; });
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text, "今天天气很好");
  EXPECT_EQ(text->caret, 6);
  EXPECT_EQ(text->selectionStart, 6);
  EXPECT_EQ(text->selectionEnd, 6);
  EXPECT_EQ(text->pid, window->pid());

  struct Case {
    int64_t from, to;
    const char* inserted;
    const char* expected;
    int64_t caret;
  } cases[] = {
      {4, 6, "不错 ok", "今天天气不错 ok", 9},  // the sentence's end, by another of other length
      {0, 2, "", "天气不错 ok", 0},             // a deletion alone
      {2, 4, "好", "天气好 ok", 3},             // a stretch in the middle
      {0, 0, "明天", "明天天气好 ok", 2},       // an insertion alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    ASSERT_TRUE(inspector->replaceFocusedText(c.from, c.to, c.inserted));
    eventually([&] { return (text = inspector->focusedText()) && text->text == c.expected; });
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text, c.expected);
    EXPECT_EQ(text->caret, c.caret);
  }
  EXPECT_FALSE(inspector->replaceFocusedText(3, 40, "x")) << "past the text";
  EXPECT_FALSE(inspector->replaceFocusedText(4, 2, "x"));
}

TEST(AtspiFocusInspector, WritesOverTheSelectionOnlyWhileItHoldsTheExpectedText) {
  AccessibleDesktop desktop;
  if (auto why = desktop.missing(); !why.empty()) GTEST_SKIP() << why;
  auto inspector = AtspiFocusInspector::open({.requestTimeout = 2.0, .answerTimeout = 10.0});
  ASSERT_NE(inspector, nullptr);
  EXPECT_EQ(inspector->replaceSelectedText("天气", "weather"), std::nullopt) << "no focus yet";
  auto window = desktop.startWindow();
  ASSERT_EQ(window->nextLine(), "ready");
  window->say("focus sentence");
  ASSERT_EQ(window->nextLine(), "focused sentence");
  eventually([&] { return inspector->characterExtents(0).has_value(); });

  struct Case {
    const char* name;
    int start, length;
    const char* expected;
    std::optional<bool> answer;
    const char* text;  // the field's text afterwards
  };
  const Case cases[] = {
      {"only the caret", 0, 0, "今天", false, "今天天气很好"},
      {"another text selected", 0, 2, "天气", false, "今天天气很好"},
      // The selection has gone, as when an arrow key moved the caret: the expected text is no
      // longer selected.
      {"the caret where a selection was", 2, 0, "今天", false, "今天天气很好"},
      {"the expected text", 2, 2, "天气", true, "今天weather很好"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window->say("select sentence " + std::to_string(c.start) + " " + std::to_string(c.length));
    ASSERT_EQ(window->nextLine(), "selected");
    EXPECT_EQ(inspector->replaceSelectedText(c.expected, "weather"), c.answer);
    window->say("text sentence");
    EXPECT_EQ(window->nextLine(), std::string("text ") + c.text);
  }
}

// A window with `field` focused; null when the window did not get that far.
std::unique_ptr<Child> windowFocusedOn(const AccessibleDesktop& desktop, const std::string& field) {
  auto window = desktop.startWindow();
  if (window->nextLine() != "ready") return nullptr;
  window->say("focus " + field);
  if (window->nextLine() != "focused " + field) return nullptr;
  return window;
}

// A window whose sentence field has "天气" selected before an inspector listens, so that no
// focus event tells of it; null when the window did not get that far.
std::unique_ptr<Child> windowWithAnUnannouncedSelection(const AccessibleDesktop& desktop) {
  auto window = windowFocusedOn(desktop, "sentence");
  if (!window) return nullptr;
  window->say("select sentence 2 2");
  return window->nextLine() == "selected" ? std::move(window) : nullptr;
}

// A field focused before anyone listened sent no focus event: the selection is still found, by
// looking through the windows.
TEST(AtspiFocusInspector, FindsASelectionWhoseFocusEventCameBeforeTheInspector) {
  AccessibleDesktop desktop;
  if (auto why = desktop.missing(); !why.empty()) GTEST_SKIP() << why;
  auto window = windowWithAnUnannouncedSelection(desktop);
  ASSERT_NE(window, nullptr);
  auto inspector = AtspiFocusInspector::open({.requestTimeout = 2.0, .answerTimeout = 10.0});
  ASSERT_NE(inspector, nullptr);
  std::expected<FocusedSelection, Failure> selection = std::unexpected(Failure::noFocus);
  EXPECT_TRUE(eventually([&] {
    selection = inspector->focusedSelection(100);
    return selection && selection->selectedText;
  }));
  ASSERT_TRUE(selection);
  EXPECT_EQ(selection->selectedText, std::optional<std::string>("天气"));
  EXPECT_TRUE(selection->editable);
  EXPECT_EQ(selection->pid, window->pid());
}

// And written over without a look at it first.
TEST(AtspiFocusInspector, WritesOverASelectionWhoseFocusEventCameBeforeTheInspector) {
  AccessibleDesktop desktop;
  if (auto why = desktop.missing(); !why.empty()) GTEST_SKIP() << why;
  auto window = windowWithAnUnannouncedSelection(desktop);
  ASSERT_NE(window, nullptr);
  auto inspector = AtspiFocusInspector::open({.requestTimeout = 2.0, .answerTimeout = 10.0});
  ASSERT_NE(inspector, nullptr);
  std::optional<bool> written;
  EXPECT_TRUE(eventually(
      [&] { return (written = inspector->replaceSelectedText("天气", "weather")).has_value(); }));
  EXPECT_EQ(written, std::optional<bool>(true));
  window->say("text sentence");
  EXPECT_EQ(window->nextLine(), "text 今天weather很好");
}

// A field whose program answers a write only after the usual request time (it first asks its
// input method to end a composition, which may wait for the very process that writes): the write
// is made once and counts as made.
TEST(AtspiFocusInspector, AWriteAnsweredLateIsMadeOnceAndCounts) {
  AccessibleDesktop desktop;
  if (auto why = desktop.missing(); !why.empty()) GTEST_SKIP() << why;
  auto inspector = AtspiFocusInspector::open();  // 0.1 s per request
  ASSERT_NE(inspector, nullptr);
  auto window = windowFocusedOn(desktop, "sentence");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(eventually([&] { return inspector->focusedText().has_value(); }));
  window->say("slow sentence 300");
  ASSERT_EQ(window->nextLine(), "slow");

  EXPECT_TRUE(inspector->replaceFocusedText(2, 4, "阳光"));
  window->say("text sentence");
  EXPECT_EQ(window->nextLine(), "text 今天阳光很好");

  window->say("select sentence 0 2");
  ASSERT_EQ(window->nextLine(), "selected");
  EXPECT_EQ(inspector->replaceSelectedText("今天", "明天"), std::optional<bool>(true));
  window->say("text sentence");
  EXPECT_EQ(window->nextLine(), "text 明天阳光很好");
}

TEST(AtspiFocusInspector, AStalledApplicationIsATimeOutNotAMissingFocus) {
  AccessibleDesktop desktop;
  if (auto why = desktop.missing(); !why.empty()) GTEST_SKIP() << why;
  auto inspector = AtspiFocusInspector::open();  // 0.1 s per request
  ASSERT_NE(inspector, nullptr);
  auto window = windowFocusedOn(desktop, "password");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(eventually([&] { return inspector->focusedField().has_value(); }));

  // The application stops answering: its requests run out of time.
  ASSERT_EQ(::kill(window->pid(), SIGSTOP), 0);
  EXPECT_EQ(inspector->focusedField(), std::unexpected(Failure::timedOut));
  EXPECT_EQ(inspector->focusedField(), std::unexpected(Failure::timedOut));

  // And once it answers again, so does the inspector.
  ASSERT_EQ(::kill(window->pid(), SIGCONT), 0);
  EXPECT_TRUE(eventually([&] {
    auto field = inspector->focusedField();
    return field && field->role == "secureText";
  }));
}

}  // namespace
}  // namespace torvik::platform
