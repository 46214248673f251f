#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace torvik::tools {

// The command line of a format writer's tool: "<tool> <command> <arguments...>".
struct ToolCommand {
  // The command word, e.g. "build" or "dump"; a tool may list several names for one action.
  std::string_view name;
  // Runs the command on the arguments after the command word; returns the exit status.
  std::function<int(const std::vector<std::string>&)> run;
};

// Prints `usage` to standard error; returns 2, the exit status of a command line not understood.
int usageError(std::string_view usage);

// The one entry point of the writers' tools: runs the command that argv[1] names with the
// arguments after it; without a command, or with one the tool does not know, prints `usage` and
// returns 2.
int runTool(int argc, char** argv, std::string_view usage,
            std::initializer_list<ToolCommand> commands);

}  // namespace torvik::tools
