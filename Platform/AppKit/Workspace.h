#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace torvik::platform::Workspace {

// Starts `program` with `arguments` (argv[1…]; argv[0] is the program's file name) and returns
// its process id, or the errno of the failure. Never through a shell: every argument reaches the
// program as it is. The program runs in a session of its own (so the input method's signals do
// not reach it) with standard input on /dev/null, no inherited descriptors beyond standard output
// and error, default signal dispositions and an empty signal mask; a thread of its own reaps it
// when it exits. With `searchPath` a program name without '/' is looked up in PATH.
//
// Safe from any thread.
[[nodiscard]] std::expected<pid_t, int> spawnDetached(const std::filesystem::path& program,
                                                      std::span<const std::string> arguments,
                                                      bool searchPath = false);

// Opens `file` with the user's default application for it, through "xdg-open" from PATH.
// Returns at once; false when `file` is not an absolute path (so it can never be read as an
// option) or xdg-open could not be started. Whether the file was opened is not reported.
bool openWithDefaultApplication(const std::filesystem::path& file);

}  // namespace torvik::platform::Workspace
