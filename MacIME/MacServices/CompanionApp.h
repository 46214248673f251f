#pragma once

#include <filesystem>
#include <string_view>

// Where the companion app Zefra is installed. The input menu launches it from there, and the app
// bridge accepts commands only from a process that runs that very file.
//
// Threads: set once at start-up on the main thread, before the bridge and the menu use it.
namespace torvik::CompanionApp {

// The companion app's program file name, looked for beside the input method's own program.
inline constexpr std::string_view kExecutableName = "Zefra";

// The configured program file; empty until configured (then nothing is launched or accepted).
[[nodiscard]] const std::filesystem::path& path();
void setPath(std::filesystem::path path);

// Whether a regular file that may be executed is at path().
[[nodiscard]] bool isInstalled();

}  // namespace torvik::CompanionApp
