// The addon inside a real fcitx5 instance, driven by fcitx5's in-process test frontend: no X, no
// session bus, so the input-method program is never reached.

#include <fcitx-config/iniparser.h>
#include <fcitx-config/rawconfig.h>
#include <fcitx-utils/capabilityflags.h>
#include <fcitx-utils/eventdispatcher.h>
#include <fcitx-utils/standardpath.h>
#include <fcitx-utils/testing.h>
#include <fcitx/addonmanager.h>
#include <fcitx/inputcontext.h>
#include <fcitx/inputcontextmanager.h>
#include <fcitx/inputmethodentry.h>
#include <fcitx/inputmethodgroup.h>
#include <fcitx/inputmethodmanager.h>
#include <fcitx/inputpanel.h>
#include <fcitx/instance.h>
#include <testfrontend_public.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "Frontend/fcitx5/AddonSettings.h"
#include "Frontend/fcitx5/ApplyActions.h"

namespace torvik::fcitx5 {
namespace {

// One fcitx5 instance with the test frontend and this addon, TorvikIME the only input method,
// running `body` inside its event loop with a focused input context of program "app".
struct Harness {
  fcitx::Instance& instance;
  fcitx::AddonInstance& frontend;
  fcitx::ICUUID uuid;
  fcitx::InputContext& ic;
  std::vector<std::string>& commits;

  // Sends a key as a client would; true when the key was taken from the application.
  bool key(const char* name, bool isRelease = false) {
    fcitx::KeyEvent event(&ic, fcitx::Key(name), isRelease);
    return ic.keyEvent(event);
  }
};

void runInFcitx(const std::function<void(Harness&)>& body) {
  fcitx::setupTestingEnvironment(TORVIK_ADDON_DIR, {TORVIK_ADDON_DIR, FCITX5_SYSTEM_ADDON_DIR},
                                 {TORVIK_ADDON_DATA, "/usr/share/fcitx5/testing"});
  char arg0[] = "torvik-addon-test";
  char arg1[] = "--disable=all";
  char arg2[] = "--enable=testfrontend,torvik";
  char* argv[] = {arg0, arg1, arg2};
  // fcitx5 reads its options with getopt, whose position is global: start it over for each
  // instance a test makes.
  optind = 0;
  fcitx::Instance instance(3, argv);
  instance.addonManager().registerDefaultLoader(nullptr);
  fcitx::EventDispatcher dispatcher;
  dispatcher.attach(&instance.eventLoop());
  std::vector<std::string> commits;
  auto commitWatch = instance.watchEvent(
      fcitx::EventType::InputContextCommitString, fcitx::EventWatcherPhase::PreInputMethod,
      [&commits](fcitx::Event& event) {
        commits.push_back(static_cast<fcitx::CommitStringEvent&>(event).text());
      });
  dispatcher.schedule([&] {
    auto& manager = instance.inputMethodManager();
    fcitx::InputMethodGroup group("Default");
    group.inputMethodList().emplace_back("TorvikIME");
    group.setDefaultInputMethod("TorvikIME");
    manager.setGroup(group);
    manager.setCurrentGroup("Default");

    auto* frontend = instance.addonManager().addon("testfrontend");
    ASSERT_NE(frontend, nullptr);
    const auto uuid = frontend->call<fcitx::ITestFrontend::createInputContext>("app");
    auto* ic = instance.inputContextManager().findByUUID(uuid);
    ASSERT_NE(ic, nullptr);
    ic->setCapabilityFlags(fcitx::CapabilityFlag::Preedit);
    ic->focusIn();
    Harness harness{instance, *frontend, uuid, *ic, commits};
    body(harness);
    dispatcher.schedule([&] {
      dispatcher.detach();
      instance.exit();
    });
  });
  instance.exec();
}

TEST(TorvikEngine, RegistersTheInputMethodAndReadsItsProgramFromTheAddonConfig) {
  runInFcitx([](Harness& h) {
    const auto* entry = h.instance.inputMethodManager().entry("TorvikIME");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->label(), "中");
    EXPECT_EQ(entry->languageCode(), "zh_CN");
    EXPECT_EQ(h.instance.inputMethod(&h.ic), "TorvikIME");

    EXPECT_NE(h.instance.addonManager().addon("torvik"), nullptr);

    // The program and connection name come from the addon's own file, as fcitx5 found it.
    const auto path = fcitx::StandardPath::global().locate(fcitx::StandardPath::Type::PkgData,
                                                           "addon/torvik.conf");
    ASSERT_FALSE(path.empty());
    fcitx::RawConfig config;
    fcitx::readAsIni(config, path);
    auto settings = AddonSettings::fromConfig(config);
    ASSERT_TRUE(settings.has_value()) << settings.error();
    EXPECT_TRUE(settings->argv.at(0).ends_with("/TorvikIME"));
    EXPECT_EQ(settings->busName(), "com.brovant.inputmethod.Torvik_Mac_Connection");
  });
}

TEST(TorvikEngine, WithoutTheProgramEveryKeyGoesToTheApplication) {
  runInFcitx([](Harness& h) {
    const char* keys[] = {"n",      "i",     "h",   "a",         "o",         "space",
                          "Return", "Escape", "1",  "BackSpace", "Shift+A",   "Control+c",
                          "comma",  "Shift_L", "Up", "KP_1",     "Caps_Lock", "apostrophe"};
    for (const char* key : keys) {
      SCOPED_TRACE(key);
      EXPECT_FALSE(h.key(key));
      EXPECT_FALSE(h.key(key, true));
    }
    EXPECT_TRUE(h.commits.empty());
    EXPECT_TRUE(h.ic.inputPanel().clientPreedit().empty());
    EXPECT_TRUE(h.ic.inputPanel().preedit().empty());

    // Losing and regaining the focus, a reset, and a password field change nothing.
    h.ic.focusOut();
    h.ic.focusIn();
    h.ic.reset();
    h.ic.setCapabilityFlags(fcitx::CapabilityFlags{fcitx::CapabilityFlag::Preedit,
                                                   fcitx::CapabilityFlag::Password});
    EXPECT_FALSE(h.key("a"));
    EXPECT_TRUE(h.commits.empty());
  });
}

TEST(ApplyActions, ShowsThePreeditWhereTheClientCanShowIt) {
  runInFcitx([](Harness& h) {
    applyActions(h.ic, {{ClientAction::Type::preedit, "ni'hao", 3}});
    EXPECT_EQ(h.ic.inputPanel().clientPreedit().toString(), "ni'hao");
    EXPECT_EQ(h.ic.inputPanel().clientPreedit().cursor(), 3);
    EXPECT_TRUE(h.ic.inputPanel().preedit().empty());

    applyActions(h.ic, {{ClientAction::Type::commit, "你好", -1},
                        {ClientAction::Type::preedit, "", -1}});
    EXPECT_EQ(h.commits, std::vector<std::string>{"你好"});
    EXPECT_TRUE(h.ic.inputPanel().clientPreedit().empty());

    // A client that shows no preedit of its own gets it in fcitx5's input panel.
    h.ic.setCapabilityFlags(fcitx::CapabilityFlags{});
    applyActions(h.ic, {{ClientAction::Type::preedit, "wo", 2}});
    EXPECT_EQ(h.ic.inputPanel().preedit().toString(), "wo");
    EXPECT_EQ(h.ic.inputPanel().preedit().cursor(), 2);
    EXPECT_TRUE(h.ic.inputPanel().clientPreedit().empty());
  });
}

TEST(ApplyActions, APreeditLeftByAVanishedProgramIsCommittedAsTyped) {
  runInFcitx([](Harness& h) {
    commitShownPreedit(h.ic);
    EXPECT_TRUE(h.commits.empty());

    applyActions(h.ic, {{ClientAction::Type::preedit, "我是xue'sheng", 6}});
    commitShownPreedit(h.ic);
    EXPECT_EQ(h.commits, std::vector<std::string>{"我是xue'sheng"});
    EXPECT_TRUE(h.ic.inputPanel().clientPreedit().empty());

    h.ic.setCapabilityFlags(fcitx::CapabilityFlags{});
    applyActions(h.ic, {{ClientAction::Type::preedit, "nih", 3}});
    commitShownPreedit(h.ic);
    EXPECT_EQ(h.commits, (std::vector<std::string>{"我是xue'sheng", "nih"}));
    EXPECT_TRUE(h.ic.inputPanel().preedit().empty());
  });
}

}  // namespace
}  // namespace torvik::fcitx5
