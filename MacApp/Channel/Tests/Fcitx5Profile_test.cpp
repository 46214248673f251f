#include "MacApp/Channel/Fcitx5Profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "MacApp/Channel/Fcitx5Status.h"

namespace torvik {
namespace {

TEST(Fcitx5Profile, ListsAnInputMethodOnlyAsAnItemOfAGroup) {
  struct Case {
    const char* what;
    std::string profile;
    bool listed;
  };
  const Case cases[] = {
      {"an item", "[Groups/0]\nName=Default\n[Groups/0/Items/1]\nName=TorvikIME\nLayout=\n", true},
      {"a later group, blanks and CR LF", "[Groups/3/Items/12]\r\n  Name = TorvikIME \r\n", true},
      {"quoted", "[Groups/0/Items/0]\nName=\"TorvikIME\"\n", true},
      {"the default of a group only", "[Groups/0]\nDefaultIM=TorvikIME\nName=TorvikIME\n", false},
      {"another input method", "[Groups/0/Items/0]\nName=keyboard-us\n", false},
      {"a prefix of the name", "[Groups/0/Items/0]\nName=TorvikIME2\n", false},
      {"letter case", "[Groups/0/Items/0]\nName=torvikime\n", false},
      {"not an item section", "[Groups/0/Items/x]\nName=TorvikIME\n", false},
      {"a section after the item", "[Groups/0/Items/0]\n[GroupOrder]\nName=TorvikIME\n", false},
      {"an unclosed section", "[Groups/0/Items/0\nName=TorvikIME\n", false},
      {"no final line feed", "[Groups/0/Items/0]\nName=TorvikIME", true},
      {"empty", "", false},
      {"binary", std::string("[Groups/0/Items/0]\n\0\xff=\n", 20), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Fcitx5Profile::listsInputMethod(c.profile, "TorvikIME"), c.listed);
  }
}

TEST(Fcitx5Status, SettingsPanesOpenTheToolsThatAreInstalled) {
  // Stand-ins for the tools, in folders of a PATH of the test's making.
  const auto folder = std::filesystem::path(::testing::TempDir()) / "zefra-settings-tools";
  std::filesystem::remove_all(folder);
  const auto makeTool = [&](const char* sub, const char* name) {
    std::filesystem::create_directories(folder / sub);
    const auto file = folder / sub / name;
    std::ofstream(file) << "#!/bin/sh\n";
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    return file;
  };
  const auto fcitx = makeTool("fcitx", "fcitx5-configtool");
  const auto gnome = makeTool("gnome", "gnome-control-center");
  const auto kde = makeTool("kde", "systemsettings");
  std::ofstream(folder / "plain") << "";  // not executable

  struct Case {
    std::string pane;
    std::string path;
    std::optional<std::filesystem::path> program;
    std::vector<std::string> arguments;
  };
  const std::string all = (folder / "fcitx").string() + ":" + (folder / "gnome").string();
  const Case cases[] = {
      {"keyboard", all, fcitx, {}},
      {"com.apple.preference.keyboard?Text Input", all, fcitx, {}},
      {"com.apple.preference.security?Privacy_ScreenCapture", all, gnome, {}},
      // The desktops' keyboard panels cannot add an fcitx5 input method: not offered for it.
      {"keyboard", (folder / "gnome").string(), std::nullopt, {}},
      {"keyboard", (folder / "kde").string(), std::nullopt, {}},
      {"", (folder / "kde").string(), kde, {}},
      {"keyboard", "", std::nullopt, {}},
      // Relative and empty entries would run what lies in the current folder: never looked in.
      {"keyboard", "::relative", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pane + " in " + c.path);
    const auto launch = Fcitx5Status::settingsTool(c.pane, c.path);
    ASSERT_EQ(launch.has_value(), c.program.has_value());
    if (!launch) continue;
    EXPECT_EQ(launch->program, *c.program);
    EXPECT_EQ(launch->arguments, c.arguments);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace torvik
