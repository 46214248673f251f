#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace torvik::tools {

// The command line of a format writer's tool: "<tool> <command> <arguments...>", or, for a tool
// with a command line of its own, "<tool> <arguments...>".
struct ToolCommand {
  // The command word, e.g. "build" or "dump"; a tool may list several names for one action. An
  // empty name is the command line without a command word.
  std::string_view name;
  // Runs the command on the arguments after the command word (after the tool's name for the
  // command without a word); returns the exit status.
  std::function<int(const std::vector<std::string>&)> run;
};

// Prints `usage` to standard error; returns 2, the exit status of a command line not understood.
int usageError(std::string_view usage);

// The one entry point of the writers' tools: runs the command that argv[1] names with the
// arguments after it. Without a command word, or with one the tool does not know, it runs the
// command with the empty name on all of argv[1...] when the tool lists one, and otherwise prints
// `usage` and returns 2.
int runTool(int argc, char** argv, std::string_view usage,
            std::initializer_list<ToolCommand> commands);

}  // namespace torvik::tools
