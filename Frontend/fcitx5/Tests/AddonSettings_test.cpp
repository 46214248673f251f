#include "Frontend/fcitx5/AddonSettings.h"

#include <fcitx-config/rawconfig.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace torvik::fcitx5 {
namespace {

TEST(AddonSettings, ReadsTheProgramAndItsConnectionName) {
  using Entries = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    Entries entries;
    std::vector<std::string> argv;  // empty: refused
    std::string connectionName;
  } cases[] = {
      {"program only", {{"TorvikIME/Program", "/usr/bin/TorvikIME"}}, {"/usr/bin/TorvikIME"},
       "Torvik_Mac_Connection"},
      {"arguments in key order up to the first gap",
       {{"TorvikIME/Program", "/opt/t/TorvikIME"},
        {"TorvikIME/Arguments/1", "--b"},
        {"TorvikIME/Arguments/0", "--a"},
        {"TorvikIME/Arguments/3", "--skipped"}},
       {"/opt/t/TorvikIME", "--a", "--b"},
       "Torvik_Mac_Connection"},
      {"own connection name",
       {{"TorvikIME/Program", "/p"}, {"TorvikIME/ConnectionName", "Test_2"}},
       {"/p"},
       "Test_2"},
      {"no program", {{"TorvikIME/ConnectionName", "X"}}, {}, ""},
      {"empty program", {{"TorvikIME/Program", ""}}, {}, ""},
      {"relative program", {{"TorvikIME/Program", "bin/TorvikIME"}}, {}, ""},
      {"name with a dot",
       {{"TorvikIME/Program", "/p"}, {"TorvikIME/ConnectionName", "a.b"}},
       {},
       ""},
      {"name starting with a digit",
       {{"TorvikIME/Program", "/p"}, {"TorvikIME/ConnectionName", "1abc"}},
       {},
       ""},
      {"empty name", {{"TorvikIME/Program", "/p"}, {"TorvikIME/ConnectionName", ""}}, {}, ""},
      {"name too long",
       {{"TorvikIME/Program", "/p"}, {"TorvikIME/ConnectionName", std::string(201, 'a')}},
       {},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fcitx::RawConfig config;
    for (const auto& [path, value] : c.entries) config.setValueByPath(path, value);
    auto settings = AddonSettings::fromConfig(config);
    if (c.argv.empty()) {
      EXPECT_FALSE(settings.has_value());
      continue;
    }
    ASSERT_TRUE(settings.has_value()) << settings.error();
    EXPECT_EQ(settings->argv, c.argv);
    EXPECT_EQ(settings->connectionName, c.connectionName);
    EXPECT_EQ(settings->busName(), "com.brovant.inputmethod." + c.connectionName);
  }
}

TEST(AddonSettings, OnlyTheConfiguredProgramServes) {
  struct Case {
    const char* executable;
    const char* program;
    bool runs;
  } cases[] = {
      {"/usr/local/bin/TorvikIME", "/usr/local/bin/TorvikIME", true},
      {"/usr/local/bin/TorvikIME (deleted)", "/usr/local/bin/TorvikIME", true},
      {"/usr/bin/python3.11", "/usr/local/bin/TorvikIME", false},
      {"/usr/local/bin/TorvikIME2", "/usr/local/bin/TorvikIME", false},
      {"/home/u/build/MacIME/App/TorvikIME", "/usr/local/bin/TorvikIME", false},
      {"", "/usr/local/bin/TorvikIME", false},
      {"", "", false},
      {" (deleted)", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.executable);
    EXPECT_EQ(runsProgram(c.executable, c.program), c.runs);
  }
}

TEST(AddonSettings, TheUpdatedProgramLivesBesideTheDataHome) {
  struct Case {
    const char* program;
    const char* dataHome;
    const char* home;
    const char* updated;
  } cases[] = {
      {"/usr/local/bin/TorvikIME", nullptr, "/home/u",
       "/home/u/.local/lib/torvik/current/bin/TorvikIME"},
      {"/usr/bin/TorvikIME", "/data/u/share", "/home/u",
       "/data/u/lib/torvik/current/bin/TorvikIME"},
      // A relative data home is not one (as the desktop's own rule has it).
      {"/usr/bin/TorvikIME", "share", "/home/u", "/home/u/.local/lib/torvik/current/bin/TorvikIME"},
      {"/usr/bin/TorvikIME", nullptr, nullptr, ""},
      {"/usr/bin/TorvikIME", nullptr, "relative", ""},
      {"/usr/bin/", nullptr, "/home/u", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(updatedProgram(c.program, c.dataHome, c.home), std::filesystem::path(c.updated));
  }
}

}  // namespace
}  // namespace torvik::fcitx5
