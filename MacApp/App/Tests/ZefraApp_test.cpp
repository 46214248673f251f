#include "MacApp/App/ZefraApp.h"

#include <gtest/gtest.h>

namespace torvik {
namespace {

using Mode = ZefraApp::LaunchPlan::Mode;

TEST(ZefraApp, PlanReadsTheCommandLine) {
  struct Case {
    std::vector<std::string> arguments;
    Mode mode;
    std::optional<std::string> language;
    bool apply = false;
    std::vector<std::string> questions = {};
    std::string folder = {};
    std::optional<std::string> importFolder = {};
    bool guide = false;
  };
  const Case cases[] = {
      {{"Zefra"}, Mode::window, std::nullopt},
      {{"Zefra", "--lang", "ja"}, Mode::window, "ja"},
      {{"Zefra", "--lang"}, Mode::window, std::nullopt},  // trailing: nothing changes
      {{"Zefra", "--lang", "fr", "--lang", "ko"}, Mode::window, "fr"},
      {{"Zefra", "--action-test", "--import-test"}, Mode::importTest, std::nullopt},
      {{"Zefra", "--import-test", "--apply"}, Mode::importTest, std::nullopt, true},
      {{"Zefra", "/before", "--import-test", "--lang", "en", "--apply", "/copied", "/later"},
       Mode::importTest,
       "en",
       true,
       {},
       {},
       "/copied"},
      {{"Zefra", "--import-test", "--lang"}, Mode::importTest, std::nullopt},
      {{"Zefra", "--render"}, Mode::window, std::nullopt},  // no folder: a normal start
      {{"Zefra", "--render", "/tmp/out", "--lang", "en"},
       Mode::render,
       "en",
       false,
       {},
       "/tmp/out"},
      {{"Zefra", "--ask-test", "--x", "--y"}, Mode::askTest, std::nullopt},
      {{"Zefra", "a", "--ask-test", "几点了", "--flag", "天气"},
       Mode::askTest,
       std::nullopt,
       false,
       {"几点了", "天气"}},
      {{"Zefra", "--Render", "/tmp/out"}, Mode::window, std::nullopt},  // case matters
      {{"Zefra", "--guide"}, Mode::window, std::nullopt, false, {}, {}, std::nullopt, true},
      {{"Zefra", "--lang", "--guide"}, Mode::window, "--guide", false, {}, {}, std::nullopt, true},
      {{"Zefra", "--Guide"}, Mode::window, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const auto plan = ZefraApp::plan(c.arguments);
    EXPECT_EQ(plan.mode, c.mode);
    EXPECT_EQ(plan.language, c.language);
    EXPECT_EQ(plan.apply, c.apply);
    EXPECT_EQ(plan.questions, c.questions);
    EXPECT_EQ(plan.renderFolder, std::filesystem::path(c.folder));
    EXPECT_EQ(plan.guide, c.guide);
    EXPECT_EQ(plan.importFolder, c.importFolder);
  }
}

}  // namespace
}  // namespace torvik

namespace torvik {
namespace {

TEST(ZefraApp, PlanFindsTheAskLaunches) {
  struct Case {
    std::vector<std::string> arguments;
    bool ask;
    bool demo;
    std::vector<std::string> links;
  };
  const Case cases[] = {
      {{"Zefra", "--ask", "zefra-ime://ask?q=a"}, true, false, {"zefra-ime://ask?q=a"}},
      // A desktop launcher passes the URL alone; the program's own path is never a link.
      {{"zefra-ime:x", "zefra-ime://ask?q=b", "https://x", "zefra-ime://other"},
       false,
       false,
       {"zefra-ime://ask?q=b", "zefra-ime://other"}},
      {{"Zefra", "--ask-demo"}, false, true, {}},
      {{"Zefra", "zefra-ime"}, false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const auto plan = ZefraApp::plan(c.arguments);
    EXPECT_EQ(plan.mode, ZefraApp::LaunchPlan::Mode::window);
    EXPECT_EQ(plan.ask, c.ask);
    EXPECT_EQ(plan.askDemo, c.demo);
    EXPECT_EQ(plan.links, c.links);
  }
}

}  // namespace
}  // namespace torvik
