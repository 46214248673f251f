#pragma once

// fcitx5 with its in-process test frontend and this addon: no X, no session bus, so the
// input-method program is never reached.

#include <fcitx-utils/capabilityflags.h>
#include <fcitx-utils/eventdispatcher.h>
#include <fcitx-utils/testing.h>
#include <fcitx/addonmanager.h>
#include <fcitx/inputcontext.h>
#include <fcitx/inputcontextmanager.h>
#include <fcitx/inputmethodgroup.h>
#include <fcitx/inputmethodmanager.h>
#include <fcitx/instance.h>
#include <gtest/gtest.h>
#include <testfrontend_public.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace torvik::fcitx5::inprocess {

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

inline void runInFcitx(const std::function<void(Harness&)>& body) {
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

}  // namespace torvik::fcitx5::inprocess
