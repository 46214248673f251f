// Answer actions against desktop entries whose program records the exact arguments it got, a
// settings tool that does the same, and file searches in a home folder of the test's own (with
// and without a plocate database).

#include "MacApp/AskActions/ActionRunner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <fstream>
#include <memory>

#include "AppKit/QtMainExecutor.h"
#include "Foundation/Dispatch.h"
#include "IMECore/L10n/L10n.h"
#include "InputMethodKit/Testing/PrivateBus.h"

namespace torvik {

// The test program's own home, desktop entries, settings tool and session bus, set up once
// before any test (GIO reads its folders once per process); the recording programs write their
// arguments, NUL-separated, into records().
namespace testing_home {
std::filesystem::path root();
std::filesystem::path records();
}  // namespace testing_home

namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

void writeRecorder(const fs::path& program, std::string_view name) {
  writeFile(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"" +
                         (testing_home::records() / name).string() + ".tmp\"\nmv \"" +
                         (testing_home::records() / name).string() + ".tmp\" \"" +
                         (testing_home::records() / name).string() + "\"\n");
  ::chmod(program.c_str(), 0755);
}

void writeEntry(std::string_view id, std::string_view name, std::string_view exec,
                std::string_view extra = "") {
  writeFile(testing_home::root() / "data/applications" / (std::string(id) + ".desktop"),
            "[Desktop Entry]\nType=Application\nName=" + std::string(name) + "\nExec=" +
                std::string(exec) + "\n" + std::string(extra));
}

class TestHomeEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/zefra-actions-XXXXXX";
    root_ = ::mkdtemp(pattern);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (root_ / "system").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (root_ / "system-config").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    L10n::setLanguage("zh-Hans");
    const std::string path = (root_ / "bin").string() + ":" + std::getenv("PATH");
    ::setenv("PATH", path.c_str(), 1);
    fs::create_directories(root_ / "records");
    fs::create_directories(root_ / "home");
    writeRecorder(root_ / "bin/record-chat", "chat");
    writeRecorder(root_ / "bin/record-browser", "browser");
    writeRecorder(root_ / "bin/record-shell", "shell");
    writeRecorder(root_ / "bin/gnome-control-center", "settings");
    writeEntry("com.example.WeChat", "WeChat", root_.string() + "/bin/record-chat --start");
    writeEntry("org.example.Browser", "Firefly Browser",
               root_.string() + "/bin/record-browser --new %u",
               "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
    writeEntry("org.example.Shell", "Calc; rm -rf ~ $(id)",
               root_.string() + "/bin/record-shell \"a b\" %U");
    writeEntry("org.example.Hidden", "Secret Helper", root_.string() + "/bin/record-shell",
               "NoDisplay=true\n");
    writeFile(root_ / "config/mimeapps.list",
              "[Default Applications]\nx-scheme-handler/http=org.example.Browser.desktop\n"
              "x-scheme-handler/https=org.example.Browser.desktop\n");
    bus_ = std::make_unique<imk::PrivateBus>(imk::PrivateBus::defaultConfig());
    app_ = std::make_unique<QApplication>(argc_, argv_);
    executor_ = platform::QtMainExecutor::make();
    executor_->installAsMainQueue();
  }
  void TearDown() override {
    app_.reset();
    bus_.reset();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  static inline fs::path root_;

 private:
  int argc_ = 1;
  char name_[16] = "actions_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<imk::PrivateBus> bus_;
  std::unique_ptr<QApplication> app_;
  std::shared_ptr<platform::QtMainExecutor> executor_;
};

[[maybe_unused]] auto* const environment =
    ::testing::AddGlobalTestEnvironment(new TestHomeEnvironment);

// Turns the event loop until `done` or a generous bound (a stuck wait fails, it is not timed).
bool waitFor(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 10000) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    ::usleep(5000);
  }
  return done();
}

std::vector<std::string> recorded(std::string_view name) {
  const fs::path file = testing_home::records() / name;
  std::vector<std::string> out;
  if (!waitFor([&] { return fs::exists(file); })) return {"<nothing ran>"};
  std::ifstream in(file, std::ios::binary);
  std::string argument;
  while (std::getline(in, argument, '\0')) out.push_back(argument);
  fs::remove(file);
  return out;
}

AskActionState runAndWait(const AskAction& action, ActionRunner::Services services = {}) {
  std::optional<AskActionState> state;
  ActionRunner::run(action, [&](AskActionState reported) { state = std::move(reported); },
                    services);
  waitFor([&] { return state.has_value(); });
  return state.value_or(AskActionState{.kind = AskActionState::Kind::running});
}

using Kind = AskActionState::Kind;

}  // namespace

namespace testing_home {
fs::path root() { return TestHomeEnvironment::root_; }
fs::path records() { return TestHomeEnvironment::root_ / "records"; }
}  // namespace testing_home

namespace {

TEST(ActionRunner, FindsApplicationsByNameAliasAndPrefix) {
  struct Case {
    std::string name;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {"微信", "com.example.WeChat.desktop"},          // through the alias to "WeChat"
      {"  wechat.app\n", "com.example.WeChat.desktop"},  // trimmed, ".app" dropped
      {"firefly", "org.example.Browser.desktop"},        // the start of its name
      {"browser", "org.example.Browser.desktop"},        // the last part of its id
      {"f", std::nullopt},                               // too short to match loosely
      {"   ", std::nullopt},
      {"Secret Helper", std::nullopt},  // hidden from menus: never started
      {"Safari", std::nullopt},         // no counterpart here
      {"不存在的软件xyz", std::nullopt},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const auto app = ActionRunner::findApp(test.name);
    EXPECT_EQ(app ? std::optional(app->id) : std::nullopt, test.id);
  }
}

TEST(ActionRunner, StartsProgramsWithTheirExactArguments) {
  EXPECT_EQ(runAndWait({.type = "open_app", .name = "WeChat"}),
            (AskActionState{.kind = Kind::done, .message = "已打开 WeChat"}));
  EXPECT_EQ(recorded("chat"), std::vector<std::string>({"--start"}));

  // A name full of shell characters is matched and started without any shell reading it.
  const std::string odd = "Calc; rm -rf ~ $(id)";
  EXPECT_EQ(runAndWait({.type = "open_app", .name = odd}),
            (AskActionState{.kind = Kind::done, .message = "已打开 " + odd}));
  EXPECT_EQ(recorded("shell"), std::vector<std::string>({"a b"}));

  const std::string address = "https://example.com/a?b=1&c=$(touch x);'q'`id`";
  EXPECT_EQ(runAndWait({.type = "open_url", .name = address, .app = odd}),
            (AskActionState{.kind = Kind::done, .message = "已用 " + odd + " 打开"}));
  EXPECT_EQ(recorded("shell"), std::vector<std::string>({"a b", address}));

  // No such application: the default browser takes the address.
  EXPECT_EQ(runAndWait({.type = "open_url", .name = " HTTP://example.org ", .app = "nothing"}),
            (AskActionState{.kind = Kind::done, .message = "已打开网页"}));
  EXPECT_EQ(recorded("browser"), std::vector<std::string>({"--new", "HTTP://example.org"}));
}

TEST(ActionRunner, RefusesWhatItCannotOrMustNotDo) {
  struct Case {
    AskAction action;
    AskActionState state;
  };
  const Case cases[] = {
      {{.type = "open_app", .name = "  "}, {Kind::failed, "没找到叫「  」的软件"}},
      {{.type = "open_url", .name = "example.com"}, {Kind::failed, "网址不对：example.com"}},
      {{.type = "open_url", .name = "file:///etc/passwd"},
       {Kind::failed, "网址不对：file:///etc/passwd"}},
      {{.type = "open_url", .name = "javascript:alert(1)"},
       {Kind::failed, "网址不对：javascript:alert(1)"}},
      {{.type = "open_url", .name = "http://"}, {Kind::failed, "网址不对：http://"}},
      {{.type = "open_url", .name = "-https://x.org"}, {Kind::failed, "网址不对：-https://x.org"}},
      {{.type = "send_message", .name = "张三", .text = ""},
       {Kind::failed, "没说清发给谁、发什么"}},
      {{.type = "send_message", .name = "张三", .text = " "}, {Kind::confirm, ""}},
      {{.type = "Open_App", .name = "WeChat"}, {Kind::failed, "这个还做不了"}},
      {{.type = "run_shell", .name = "rm -rf ~"}, {Kind::failed, "这个还做不了"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.action.type + " " + test.action.name);
    EXPECT_EQ(runAndWait(test.action), test.state);
  }
  EXPECT_FALSE(fs::exists(testing_home::records() / "chat"));
}

TEST(ActionRunner, OpensTheSettingsToolAtThePanel) {
  struct Case {
    std::string keyword;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"WiFi", {"wifi"}}, {"battery", {"power"}}, {"softwareupdate", {}}, {"-rf", {}}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.keyword);
    EXPECT_EQ(runAndWait({.type = "open_settings", .name = test.keyword}),
              (AskActionState{.kind = Kind::done, .message = "已打开系统设置"}));
    EXPECT_EQ(recorded("settings"), test.arguments);
  }
  // A desktop without any settings tool says so instead of claiming it opened one.
  const std::string path = std::getenv("PATH");
  const fs::path empty = testing_home::root() / "no-tools";
  fs::create_directories(empty);
  ::setenv("PATH", empty.c_str(), 1);
  EXPECT_EQ(runAndWait({.type = "open_settings", .name = "wifi"}),
            (AskActionState{.kind = Kind::failed, .message = "打不开系统设置"}));
  ::setenv("PATH", path.c_str(), 1);
}

class FileSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = testing_home::root() / "search" /
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(home_);
  }
  void make(const std::string& relative, int ageHours) {
    writeFile(home_ / relative, "x");
    fs::last_write_time(home_ / relative,
                        fs::file_time_type::clock::now() - std::chrono::hours(ageHours));
  }
  std::vector<std::string> found(std::string_view query, bool withDatabase = false) {
    ActionRunner::SearchOptions options{.home = home_};
    if (withDatabase) options.locateDatabase = home_.parent_path() / (home_.filename().string() + ".db");
    std::vector<std::string> out;
    for (const auto& path : ActionRunner::findFiles(query, options)) {
      out.push_back(path.lexically_relative(home_).string());
    }
    return out;
  }
  void index() {
    const fs::path database = home_.parent_path() / (home_.filename().string() + ".db");
    const std::string command = "updatedb -l 0 -U '" + home_.string() + "' -o '" +
                                database.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  fs::path home_;
};

TEST_F(FileSearch, NamesFirstNewestFirstHiddenLeftOut) {
  make("docs/发票-2024.PDF", 30);
  make("docs/old/发票 scan.pdf", 90);
  make("发票.pdf.txt", 1);
  make(".cache/发票.pdf", 0);
  make("docs/.secret/发票.pdf", 0);
  make("docs/notes.txt", 0);
  struct Case {
    std::string query;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"发票 pdf", {"发票.pdf.txt", "docs/发票-2024.PDF", "docs/old/发票 scan.pdf"}},
      {"发票\u3000PDF", {"发票.pdf.txt", "docs/发票-2024.PDF", "docs/old/发票 scan.pdf"}},
      {"\"发票\" \"\"", {"发票.pdf.txt", "docs/发票-2024.PDF", "docs/old/发票 scan.pdf"}},
      {"   ", {}},
      {"\"\"", {}},
      {"发票\tpdf", {}},  // a tab is part of the word
      {"secret", {}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.query);
    EXPECT_EQ(found(test.query), test.files);
  }
}

TEST_F(FileSearch, StopsAtTwelveAndAtTheDepthLimit) {
  for (int i = 0; i < 15; ++i) make("r/report-" + std::to_string(i) + ".txt", i);
  const auto twelve = found("report");
  ASSERT_EQ(twelve.size(), 12u);
  EXPECT_EQ(twelve.front(), "r/report-0.txt");
  EXPECT_EQ(twelve.back(), "r/report-11.txt");

  make("a/b/c/d/e/f/g/h/i/deep-report.txt", 0);
  ActionRunner::SearchOptions shallow{.home = home_, .maxDepth = 3};
  for (const auto& path : ActionRunner::findFiles("deep", shallow)) ADD_FAILURE() << path;
}

TEST_F(FileSearch, UsesTheLocateDatabaseWithGlobsAndDashesAsPlainText) {
  make("projects/budget/plan.txt", 5);
  make("projects/budget/summary.txt", 1);
  make("a*b?[c].txt", 2);
  make("-rf.txt", 3);
  make("abc.txt", 0);
  index();
  struct Case {
    std::string query;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      // Only the database knows the folder's name: the path group, newest first, after the
      // folder itself (its name holds the word).
      {"budget", {"projects/budget", "projects/budget/summary.txt", "projects/budget/plan.txt"}},
      {"a*b?[c]", {"a*b?[c].txt"}},
      {"-rf", {"-rf.txt"}},
      {"*", {"a*b?[c].txt"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.query);
    EXPECT_EQ(found(test.query, true), test.files);
  }
  // A file deleted since the database was made is not offered.
  fs::remove(home_ / "projects/budget/plan.txt");
  EXPECT_EQ(found("budget", true),
            (std::vector<std::string>{"projects/budget", "projects/budget/summary.txt"}));
}

TEST_F(FileSearch, ReportsThroughTheRunner) {
  make("简历-2025.docx", 0);
  const ActionRunner::Services services{.search = [this] {
    return ActionRunner::SearchOptions{.home = home_};
  }};
  const auto state = runAndWait({.type = "find_files", .name = "简历"}, services);
  EXPECT_EQ(state, (AskActionState{.kind = Kind::files,
                                   .files = {(home_ / "简历-2025.docx").string()}}));
  EXPECT_EQ(runAndWait({.type = "find_files", .name = "不存在"}, services),
            (AskActionState{.kind = Kind::failed, .message = "没找到和「不存在」有关的文件"}));
}

TEST_F(FileSearch, SelfTestPrintsOneLinePerNameAndQuery) {
  make("报销/发票-3月.pdf", 2);
  make("备份/发票.pdf", 1);
  std::vector<std::string> lines;
  EXPECT_EQ(ActionRunner::selfTest({.home = home_},
                                   [&](std::string_view line) { lines.emplace_back(line); }),
            0);
  const std::string chat = (testing_home::root() / "data/applications/com.example.WeChat.desktop");
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "找软件「Google Chrome」→ 没找到",
                       "找软件「谷歌浏览器」→ 没找到",
                       "找软件「WeChat」→ " + chat,
                       "找软件「微信」→ " + chat,
                       "找软件「飞书」→ 没找到",
                       "找软件「Lark」→ 没找到",
                       "找软件「System Settings」→ 没找到",
                       "找软件「备忘录」→ 没找到",
                       "找软件「Safari」→ 没找到",
                       "找软件「Notes」→ 没找到",
                       "找软件「Zefra」→ 没找到",
                       "找软件「不存在的软件xyz」→ 没找到",
                       "找文件「发票 pdf」→ 2 个，最新的：" + (home_ / "备份/发票.pdf").string(),
                       "找文件「CHANGELOG」→ 0 个",
                       "找文件「简历」→ 0 个",
                   }));
}

}  // namespace
}  // namespace torvik
