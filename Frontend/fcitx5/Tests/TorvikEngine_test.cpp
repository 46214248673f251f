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
    // What the menus show under the test's C locale; the file's own name stays the unique one.
    EXPECT_EQ(entry->name(), "Zefra");
    EXPECT_EQ(entry->uniqueName(), "TorvikIME");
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

ClientAction preedit(std::string text, int32_t cursor, std::string typed = "") {
  return {ClientAction::Type::preedit, std::move(text), cursor, std::move(typed)};
}
ClientAction commit(std::string text) {
  return {ClientAction::Type::commit, std::move(text), -1, ""};
}

TEST(ApplyActions, ShowsThePreeditWhereTheClientCanShowIt) {
  runInFcitx([](Harness& h) {
    EXPECT_EQ(applyActions(h.ic, {preedit("ni'hao", 3, "nihao")}), "nihao");
    EXPECT_EQ(h.ic.inputPanel().clientPreedit().toString(), "ni'hao");
    EXPECT_EQ(h.ic.inputPanel().clientPreedit().cursor(), 3);
    EXPECT_TRUE(h.ic.inputPanel().preedit().empty());

    EXPECT_EQ(applyActions(h.ic, {commit("你好"), preedit("", -1)}), "");
    EXPECT_EQ(h.commits, std::vector<std::string>{"你好"});
    EXPECT_TRUE(h.ic.inputPanel().clientPreedit().empty());
    EXPECT_EQ(applyActions(h.ic, {commit("。")}), std::nullopt);

    // A client that shows no preedit of its own gets it in fcitx5's input panel, which commits
    // nothing of it by itself.
    h.ic.setCapabilityFlags(fcitx::CapabilityFlags{});
    EXPECT_EQ(applyActions(h.ic, {preedit("wo", 2, "wo")}), "");
    EXPECT_EQ(h.ic.inputPanel().preedit().toString(), "wo");
    EXPECT_EQ(h.ic.inputPanel().preedit().cursor(), 2);
    EXPECT_TRUE(h.ic.inputPanel().clientPreedit().empty());
  });
}

// A client that does not commit its preedit itself (GTK) has fcitx5 commit it when the field
// loses the focus: that commit is the composition as typed, never the separators shown.
TEST(ApplyActions, WhatAFocusOutCommitsOfThePreeditIsTheCompositionAsTyped) {
  struct Case {
    ClientAction shown;
    std::vector<std::string> committed;
  } cases[] = {
      {preedit("zhong'guo", 9, "zhongguo"), {"zhongguo"}},
      {preedit("我是xue'sheng", 15, "我是xuesheng"), {"我是xuesheng"}},
      // Not spelled by what is shown: left to the one who ends the composition.
      {preedit("ni'hao", 6, "nihk"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown.text);
    runInFcitx([&c](Harness& h) {
      const auto selfCommitted = applyActions(h.ic, {c.shown});
      h.ic.focusOut();
      EXPECT_EQ(h.commits, c.committed);
      EXPECT_EQ(selfCommitted, c.committed.empty() ? "" : c.committed.front());
    });
  }
}

TEST(ApplyActions, APreeditLeftByAVanishedProgramIsCommittedAsTyped) {
  runInFcitx([](Harness& h) {
    EXPECT_FALSE(commitShownPreedit(h.ic, "nihao"));
    EXPECT_TRUE(h.commits.empty());

    applyActions(h.ic, {preedit("我是xue'sheng", 6, "我是xuesheng")});
    EXPECT_TRUE(commitShownPreedit(h.ic, "我是xuesheng"));
    EXPECT_EQ(h.commits, std::vector<std::string>{"我是xuesheng"});
    EXPECT_TRUE(h.ic.inputPanel().clientPreedit().empty());

    // Not said by the program: what is shown.
    applyActions(h.ic, {preedit("ni'h", 4)});
    EXPECT_TRUE(commitShownPreedit(h.ic, ""));
    EXPECT_EQ(h.commits, (std::vector<std::string>{"我是xuesheng", "ni'h"}));

    h.ic.setCapabilityFlags(fcitx::CapabilityFlags{});
    applyActions(h.ic, {preedit("ni'hao", 3, "nihao")});
    EXPECT_TRUE(commitShownPreedit(h.ic, "nihao"));
    EXPECT_EQ(h.commits, (std::vector<std::string>{"我是xuesheng", "ni'h", "nihao"}));
    EXPECT_TRUE(h.ic.inputPanel().preedit().empty());
  });
}

}  // namespace
}  // namespace torvik::fcitx5
