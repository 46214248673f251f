#include "tools/toolmain/ToolMain.h"

#include <cstdio>

namespace torvik::tools {

int usageError(std::string_view usage) {
  std::fwrite(usage.data(), 1, usage.size(), stderr);
  return 2;
}

int runTool(int argc, char** argv, std::string_view usage,
            std::initializer_list<ToolCommand> commands) {
  const ToolCommand* withoutWord = nullptr;
  for (const ToolCommand& c : commands) {
    if (c.name.empty()) {
      withoutWord = &c;
    } else if (argc >= 2 && c.name == argv[1]) {
      return c.run(std::vector<std::string>(argv + 2, argv + argc));
    }
  }
  if (withoutWord && argc >= 1) {
    return withoutWord->run(std::vector<std::string>(argv + 1, argv + argc));
  }
  return usageError(usage);
}

}  // namespace torvik::tools
