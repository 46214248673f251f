#include "tools/toolmain/ToolMain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvik::tools {
namespace {

TEST(ToolMain, RunsTheNamedCommandOrTheOneWithoutAWord) {
  struct Case {
    const char* label;
    std::vector<std::string> argv;
    bool withoutWord;  // whether the tool lists a command with the empty name
    int status;
    std::string ran;  // "" when no command ran
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"command word", {"tool", "build", "a", "b"}, false, 10, "build", {"a", "b"}},
      {"second name", {"tool", "--dump", "x"}, false, 11, "dump", {"x"}},
      {"no arguments", {"tool"}, false, 2, "", {}},
      {"unknown word", {"tool", "frob", "a"}, false, 2, "", {}},
      {"word beside a wordless command", {"tool", "build"}, true, 10, "build", {}},
      {"wordless, no arguments", {"tool"}, true, 12, "wordless", {}},
      {"wordless, first is no command",
       {"tool", "model.lm", "build"},
       true,
       12,
       "wordless",
       {"model.lm", "build"}},
      {"wordless, empty first argument", {"tool", "", "a"}, true, 12, "wordless", {"", "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string ran;
    std::vector<std::string> arguments;
    const auto recorder = [&](std::string name, int status) {
      return [&ran, &arguments, name, status](const std::vector<std::string>& args) {
        ran = name;
        arguments = args;
        return status;
      };
    };
    std::vector<char*> argv;
    std::vector<std::string> storage = c.argv;
    for (std::string& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());

    testing::internal::CaptureStderr();
    const int status =
        c.withoutWord ? runTool(argc, argv.data(), "usage\n",
                                {{"build", recorder("build", 10)}, {"", recorder("wordless", 12)}})
                      : runTool(argc, argv.data(), "usage\n",
                                {{"build", recorder("build", 10)},
                                 {"dump", recorder("dump", 11)},
                                 {"--dump", recorder("dump", 11)}});
    const std::string printed = testing::internal::GetCapturedStderr();

    EXPECT_EQ(status, c.status);
    EXPECT_EQ(ran, c.ran);
    EXPECT_EQ(arguments, c.arguments);
    EXPECT_EQ(printed, c.ran.empty() ? "usage\n" : "");
  }
}

}  // namespace
}  // namespace torvik::tools
