#include "MacApp/Setup/SetupState.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>

#include "Foundation/ManualRunLoop.h"
#include "IMECore/L10n/L10n.h"
#include "MacApp/Settings/Prefs.h"
#include "MacApp/Settings/Testing/PrefsHarness.h"
#include "MacApp/Setup/Testing/FakeMachine.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

namespace fs = std::filesystem;
using testing::FakeMachine;
constexpr uid_t kUser = 1000;
constexpr uid_t kOtherUser = 1001;

class SetupTest : public ::testing::Test, protected testing::PrefsHarness {
 protected:
  std::map<std::string, std::string, std::less<>> goodEnvironment() const {
    return {{"HOME", machine_.home().string()},
            {"XDG_DATA_DIRS", machine_.systemData().string()},
            {"QT_IM_MODULE", "fcitx"},
            {"GTK_IM_MODULE", "fcitx"},
            {"XMODIFIERS", "@im=fcitx"}};
  }

  SetupState makeSetup(std::map<std::string, std::string, std::less<>> environment) {
    return SetupState(*prefs, SetupSources{.environment = std::move(environment),
                                           .procRoot = machine_.proc(),
                                           .uid = kUser,
                                           .systemEnvironmentFile = folder / "etc/environment",
                                           .systemAddonDir = machine_.systemAddonDir(),
                                           .signaller = [this](pid_t pid, int signal) {
                                             signalled_.emplace_back(pid, signal);
                                             return true;
                                           }});
  }

  void setStatus(bool enabled, std::optional<std::string> current) {
    desktop->listed = enabled;
    desktop->current = std::move(current);
    prefs->loadStatus();
  }

  static std::vector<std::string> ids(const std::vector<SetupState::Issue>& issues) {
    std::vector<std::string> result;
    for (const auto& issue : issues) result.push_back(issue.id);
    return result;
  }

  FakeMachine machine_{folder / "machine"};
  std::vector<std::pair<pid_t, int>> signalled_;
};

TEST_F(SetupTest, ProblemsFollowTheInstallTheProcessesAndTheStatus) {
  using Copy = FakeMachine::Copy;
  struct Case {
    const char* name;
    Copy user;
    Copy system;
    bool fcitx5 = true;    // fcitx5 runs for this user
    int inputMethods = 1;  // TorvikIME processes of this user
    bool enabled = true;
    bool selected = true;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"nothing installed, nothing running",
       Copy::none,
       Copy::none,
       false,
       0,
       false,
       false,
       {"install"}},
      {"addon file without a library fcitx5 loads",
       Copy::noLibrary,
       Copy::none,
       true,
       1,
       true,
       true,
       {"install"}},
      {"addon file naming a missing program",
       Copy::noProgram,
       Copy::none,
       true,
       1,
       true,
       true,
       {"install"}},
      {"library without the input-method file",
       Copy::noInputMethodFile,
       Copy::none,
       true,
       1,
       true,
       true,
       {"install"}},
      {"the used copy broken while the system one is whole",
       Copy::noProgram,
       Copy::complete,
       true,
       1,
       true,
       true,
       {"install"}},
      {"everything in order", Copy::complete, Copy::none, true, 1, true, true, {}},
      {"system install in order", Copy::none, Copy::complete, true, 1, true, true, {}},
      {"fcitx5 not running, not in the profile",
       Copy::complete,
       Copy::none,
       false,
       0,
       false,
       false,
       {"fcitx5", "enable"}},
      {"installed twice, not in the profile",
       Copy::complete,
       Copy::complete,
       true,
       0,
       false,
       false,
       {"enable", "dup"}},
      {"enabled, not current, program not started",
       Copy::complete,
       Copy::none,
       true,
       0,
       true,
       false,
       {"select", "running"}},
      {"fcitx5 gone: neither current nor running is asked",
       Copy::complete,
       Copy::none,
       false,
       0,
       true,
       false,
       {"fcitx5"}},
      {"the program running twice", Copy::complete, Copy::none, true, 2, true, true, {"twice"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder root;
    machine_ = FakeMachine(root / "machine");
    // The user's copy is found through FCITX_ADDON_DIRS, the system's in fcitx5's own folder.
    machine_.install(machine_.userData(), machine_.userAddonDir(), c.user);
    machine_.install(machine_.systemData(), machine_.systemAddonDir(), c.system);
    auto environment = goodEnvironment();
    environment["FCITX_ADDON_DIRS"] =
        machine_.userAddonDir().string() + ":" + machine_.systemAddonDir().string();
    pid_t pid = 100;
    if (c.fcitx5) machine_.run(pid++, kUser, "/usr/bin/fcitx5");
    for (int i = 0; i < c.inputMethods; ++i) {
      machine_.run(pid++, kUser, machine_.userData().parent_path() / "bin/TorvikIME");
    }
    // Another user's programs never count.
    machine_.run(pid++, kOtherUser, "/usr/bin/fcitx5");
    machine_.run(pid++, kOtherUser, "/usr/bin/TorvikIME");
    setStatus(c.enabled, c.selected ? "TorvikIME" : "keyboard-us");
    const auto issues = makeSetup(environment).issues();
    EXPECT_EQ(ids(issues), c.expected);
    for (const auto& issue : issues) {
      const bool blocker = issue.id == "install" || issue.id == "fcitx5" || issue.id == "enable";
      EXPECT_EQ(issue.level == SetupState::Issue::Level::blocker, blocker) << issue.id;
      EXPECT_FALSE(issue.title.empty());
    }
  }
}

TEST_F(SetupTest, TheUsersCopyIsTheOneUsedAndTheSecondIsShown) {
  machine_.install(machine_.userData(), machine_.systemAddonDir(), FakeMachine::complete);
  machine_.install(machine_.systemData(), machine_.systemAddonDir(), FakeMachine::complete);
  machine_.run(10, kUser, "/usr/bin/fcitx5");
  machine_.run(11, kUser, "/usr/bin/TorvikIME");
  setStatus(true, "TorvikIME");
  auto setup = makeSetup(goodEnvironment());
  EXPECT_EQ(setup.imeAppURL(), machine_.home() / ".local/bin/TorvikIME");
  EXPECT_TRUE(setup.imeDuplicated());
  const auto issues = setup.issues();
  ASSERT_EQ(ids(issues), std::vector<std::string>{"dup"});
  EXPECT_NE(issues[0].detail.find(machine_.systemData().string()), std::string::npos);
}

TEST_F(SetupTest, OneFolderListedTwiceIsOneCopy) {
  machine_.install(machine_.systemData(), machine_.systemAddonDir(), FakeMachine::complete);
  machine_.run(10, kUser, "/usr/bin/fcitx5");
  machine_.run(11, kUser, "/usr/bin/TorvikIME");
  setStatus(true, "TorvikIME");
  const std::string data = machine_.systemData().string();
  const fs::path link = folder / "share-link";
  fs::create_directory_symlink(machine_.systemData(), link);
  struct Case {
    const char* name;
    std::string dataHome;  // XDG_DATA_HOME; empty: unset
    std::string dataDirs;  // XDG_DATA_DIRS
  };
  const Case cases[] = {
      {"a trailing slash first", "", data + "/:" + data},
      {"a trailing slash last", "", data + ":" + data + "/"},
      {"the data home with a slash, the folder again in the list", data + "/", data},
      {"dot steps", "", data + "/./:" + data + "/../share"},
      {"through a link", "", link.string() + ":" + data},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto environment = goodEnvironment();
    environment["XDG_DATA_DIRS"] = c.dataDirs;
    if (!c.dataHome.empty()) environment["XDG_DATA_HOME"] = c.dataHome;
    auto setup = makeSetup(environment);
    EXPECT_EQ(setup.facts().copies.size(), 1u);
    EXPECT_FALSE(setup.imeDuplicated());
    EXPECT_EQ(ids(setup.issues()), std::vector<std::string>{});
  }
}

TEST_F(SetupTest, TheRunningFcitx5sOwnEnvironmentSaysWhereItLooks) {
  // The app was started without FCITX_ADDON_DIRS; fcitx5 was started with it.
  machine_.install(machine_.userData(), machine_.userAddonDir(), FakeMachine::complete);
  setStatus(true, "TorvikIME");
  auto setup = makeSetup(goodEnvironment());
  EXPECT_EQ(ids(setup.issues()), std::vector<std::string>{"install"});

  using namespace std::string_literals;
  machine_.run(10, kUser, "/usr/bin/fcitx5",
               "HOME="s + machine_.home().string() + "\0FCITX_ADDON_DIRS="s +
                   machine_.userAddonDir().string() + "\0"s);
  machine_.run(11, kUser, "/usr/bin/TorvikIME");
  EXPECT_EQ(ids(setup.issues()), std::vector<std::string>{});
}

TEST_F(SetupTest, TheFcitx5OfThisSessionSaysWhereItLooksWhenTheUserRunsTwo) {
  // A desktop session's fcitx5 started without the input method's folders, and the one of this
  // app's session (a VNC desktop) started with them; /proc lists the desktop's first.
  machine_.install(machine_.userData(), machine_.userAddonDir(), FakeMachine::complete);
  using namespace std::string_literals;
  const std::string home = "HOME="s + machine_.home().string() + "\0"s;
  machine_.run(10, kUser, "/usr/bin/fcitx5", home);
  machine_.run(20, kUser, "/usr/bin/fcitx5",
               home + "FCITX_ADDON_DIRS="s + machine_.userAddonDir().string() + "\0"s);
  machine_.run(21, kUser, "/usr/bin/TorvikIME");
  setStatus(true, "TorvikIME");
  auto setup = makeSetup(goodEnvironment());
  struct Case {
    const char* name;
    std::optional<pid_t> busOwner;  // what the session bus says owns fcitx5's name
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"the bus names this session's fcitx5", 20, {}},
      {"the bus names the other session's", 10, {"install"}},
      {"the bus cannot tell: the first one found", std::nullopt, {"install"}},
      {"the owner is no fcitx5 of this user: the first one found", 99, {"install"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    desktop->framework = c.busOwner;
    const auto facts = setup.facts();
    EXPECT_TRUE(facts.fcitx5Running);
    EXPECT_EQ(facts.installed(), c.expected.empty());
    EXPECT_EQ(ids(setup.issues()), c.expected);
  }
}

TEST_F(SetupTest, ImModuleVariablesComeFromTheEnvironmentThenTheFiles) {
  machine_.install(machine_.userData(), machine_.systemAddonDir(), FakeMachine::complete);
  machine_.run(10, kUser, "/usr/bin/fcitx5");
  machine_.run(11, kUser, "/usr/bin/TorvikIME");
  setStatus(true, "TorvikIME");
  struct Case {
    const char* name;
    std::map<std::string, std::string, std::less<>> environment;
    std::string environmentD;  // ~/.config/environment.d/90-im.conf
    std::string laterFile;     // ~/.config/environment.d/99-other.conf
    std::string etc;           // /etc/environment
    std::vector<std::string> missing;
  };
  const Case cases[] = {
      {"all in the environment",
       {{"QT_IM_MODULE", "fcitx"}, {"GTK_IM_MODULE", "fcitx5"}, {"XMODIFIERS", "@im=fcitx"}},
       "",
       "",
       "",
       {}},
      {"none anywhere",
       {},
       "",
       "",
       "",
       {"QT_IM_MODULE=fcitx", "GTK_IM_MODULE=fcitx", "XMODIFIERS=@im=fcitx"}},
      {"from environment.d and /etc/environment",
       {},
       "QT_IM_MODULE=fcitx\n# GTK_IM_MODULE=fcitx\n",
       "",
       "GTK_IM_MODULE=\"fcitx\"\n"
       "XMODIFIERS=@im=fcitx\n",
       {}},
      {"the environment wins over a file",
       {{"GTK_IM_MODULE", "ibus"}},
       "QT_IM_MODULE=fcitx\nGTK_IM_MODULE=fcitx\nXMODIFIERS=@im=fcitx\n",
       "",
       "",
       {"GTK_IM_MODULE=fcitx"}},
      {"a later environment.d file wins",
       {},
       "QT_IM_MODULE=fcitx\nGTK_IM_MODULE=fcitx\nXMODIFIERS=@im=fcitx\n",
       "QT_IM_MODULE=ibus\n",
       "",
       {"QT_IM_MODULE=fcitx"}},
      {"environment.d wins over /etc/environment",
       {},
       "QT_IM_MODULE=ibus\nGTK_IM_MODULE=fcitx\nXMODIFIERS=@im=fcitx\n",
       "",
       "QT_IM_MODULE=fcitx\n",
       {"QT_IM_MODULE=fcitx"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path config = machine_.home() / ".config/environment.d";
    fs::remove_all(config);
    fs::remove_all(folder / "etc");
    if (!c.environmentD.empty()) FakeMachine::write(config / "90-im.conf", c.environmentD);
    if (!c.laterFile.empty()) FakeMachine::write(config / "99-other.conf", c.laterFile);
    if (!c.etc.empty()) FakeMachine::write(folder / "etc/environment", c.etc);
    auto environment = c.environment;
    environment["HOME"] = machine_.home().string();
    environment["XDG_DATA_DIRS"] = machine_.systemData().string();
    const auto facts = makeSetup(environment).facts();
    EXPECT_EQ(facts.missingImVariables, c.missing);
  }
}

TEST_F(SetupTest, RepairsDoWhatTheirButtonsSay) {
  machine_.install(machine_.userData(), machine_.systemAddonDir(), FakeMachine::complete);
  machine_.run(10, kUser, "/usr/bin/fcitx5");
  const fs::path bar = machine_.home() / ".local/bin/Halvatrim";
  machine_.run(12, kUser, bar);
  machine_.run(13, kUser, bar);
  machine_.run(14, kUser, "/opt/elsewhere/Halvatrim");  // the same name elsewhere: not ours
  machine_.run(15, kOtherUser, bar);                    // another user's
  setStatus(true, "keyboard-us");
  auto setup = makeSetup(goodEnvironment());
  auto issues = setup.issues();
  ASSERT_EQ(ids(issues), (std::vector<std::string>{"select", "running", "halvat"}));

  ASSERT_EQ(issues[0].actions.size(), 1u);
  EXPECT_EQ(issues[0].actions[0].first, "切换到 Zefra");
  EXPECT_TRUE(issues[0].actions[0].second());
  EXPECT_EQ(desktop->selected, std::vector<std::string>{"TorvikIME"});
  desktop->current = "TorvikIME";
  EXPECT_FALSE(prefs->state().imeSelected);
  loop.advanceBy(0.5);
  EXPECT_TRUE(prefs->state().imeSelected) << "the status is read again after the switch";

  int changes = 0;
  prefs->addObserver([&] { ++changes; });
  ASSERT_EQ(issues[2].actions.size(), 1u);
  issues[2].actions[0].second();
  EXPECT_EQ(signalled_, (std::vector<std::pair<pid_t, int>>{{12, SIGTERM}, {13, SIGTERM}}));
  EXPECT_EQ(changes, 0);
  loop.advanceBy(1.0);
  EXPECT_EQ(changes, 1) << "the list is recomputed once the bar had time to quit";

  setStatus(false, "keyboard-us");
  issues = setup.issues();
  ASSERT_EQ(ids(issues), (std::vector<std::string>{"enable", "halvat"}));
  EXPECT_TRUE(issues[0].actions[0].second());
  EXPECT_EQ(desktop->opened, std::vector<std::string>{"keyboard"});

  // A repair that could not be done answers so, and its row has what to say then.
  desktop->canOpen = false;
  EXPECT_FALSE(issues[0].actions[0].second());
  EXPECT_EQ(issues[0].failedNote, SetupState::settingsFailedNote());
  setStatus(true, "keyboard-us");
  desktop->canSelect = false;
  issues = setup.issues();
  ASSERT_EQ(ids(issues), (std::vector<std::string>{"select", "running", "halvat"}));
  for (const auto& issue : {issues[0], issues[1]}) {
    SCOPED_TRACE(issue.id);
    EXPECT_FALSE(issue.actions.at(0).second());
    EXPECT_EQ(issue.failedNote, SetupState::switchFailedNote());
  }
}

}  // namespace
}  // namespace torvik
