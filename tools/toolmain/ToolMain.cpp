#include "tools/toolmain/ToolMain.h"

#include <cstdio>

namespace torvik::tools {

int usageError(std::string_view usage) {
  std::fwrite(usage.data(), 1, usage.size(), stderr);
  return 2;
}

int runTool(int argc, char** argv, std::string_view usage,
            std::initializer_list<ToolCommand> commands) {
  if (argc < 2) return usageError(usage);
  const std::string_view command = argv[1];
  const std::vector<std::string> arguments(argv + 2, argv + argc);
  for (const ToolCommand& c : commands) {
    if (c.name == command) return c.run(arguments);
  }
  return usageError(usage);
}

}  // namespace torvik::tools
