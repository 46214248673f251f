// The addon inside a real fcitx5 instance, driven by fcitx5's in-process test frontend.

#include <fcitx-config/iniparser.h>
#include <fcitx-config/rawconfig.h>
#include <fcitx-utils/standardpath.h>
#include <fcitx/inputmethodentry.h>
#include <fcitx/inputpanel.h>

#include "Frontend/fcitx5/AddonSettings.h"
#include "Frontend/fcitx5/ApplyActions.h"
#include "Frontend/fcitx5/Tests/InFcitx.h"

namespace torvik::fcitx5 {
namespace {

using inprocess::Harness;
using inprocess::runInFcitx;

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
