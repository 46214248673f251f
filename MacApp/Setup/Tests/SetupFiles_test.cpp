#include "MacApp/Setup/SetupFiles.h"

#include <gtest/gtest.h>

namespace torvik {
namespace {

using namespace std::string_literals;
using Assignments = std::vector<SetupFiles::Assignment>;

TEST(SetupFiles, EnvironmentFilesGiveTheirAssignmentsInOrder) {
  struct Case {
    std::string text;
    Assignments expected;
  };
  const Case cases[] = {
      {"QT_IM_MODULE=fcitx\nXMODIFIERS=@im=fcitx\n",
       {{"QT_IM_MODULE", "fcitx"}, {"XMODIFIERS", "@im=fcitx"}}},
      {"# comment\n\n   \nGTK_IM_MODULE=fcitx", {{"GTK_IM_MODULE", "fcitx"}}},
      {"A=\"quoted value\"\nB='single'\nC=\"unbalanced\n",
       {{"A", "quoted value"}, {"B", "single"}, {"C", "\"unbalanced"}}},
      {"export QT_IM_MODULE=fcitx\r\n  B = x \n", {{"QT_IM_MODULE", "fcitx"}}},
      {"1BAD=x\n=x\nno equals\nGOOD_1=\n", {{"GOOD_1", ""}}},
      {"PATH=${HOME}/bin:$PATH\n", {{"PATH", "${HOME}/bin:$PATH"}}},
      {"A=1\nA=2\n", {{"A", "1"}, {"A", "2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SetupFiles::environmentFile(c.text), c.expected);
  }
}

TEST(SetupFiles, EnvironBlocksSplitAtNul) {
  struct Case {
    std::string bytes;
    Assignments expected;
  };
  const Case cases[] = {
      {"A=1\0B=x=y\0"s, {{"A", "1"}, {"B", "x=y"}}},
      {"A=1\0\0noequals\0=empty\0C="s, {{"A", "1"}, {"C", ""}}},
      {""s, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(SetupFiles::environBlock(c.bytes), c.expected);
  }
}

TEST(SetupFiles, TheAddonFileNamesItsProgramInItsOwnSection) {
  struct Case {
    std::string conf;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"[Addon]\nName=TorvikIME\n\n[TorvikIME]\nProgram=/usr/bin/TorvikIME\n",
       "/usr/bin/TorvikIME"},
      {"[TorvikIME]\r\n  Program = /opt/t/TorvikIME \r\n", "/opt/t/TorvikIME"},
      {"[Addon]\nProgram=/wrong/section\n", std::nullopt},
      {"[TorvikIME]\nProgram=\n", std::nullopt},
      {"[TorvikIME]\nConnectionName=x\n[Other]\nProgram=/x\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conf);
    EXPECT_EQ(SetupFiles::addonProgram(c.conf), c.expected);
  }
}

}  // namespace
}  // namespace torvik
