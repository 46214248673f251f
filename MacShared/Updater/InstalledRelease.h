#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace torvik::platform {
class SettingsStore;
}

namespace torvik::Updater {

// The folder this user's updates are installed under: "lib/torvik" beside $XDG_DATA_HOME
// (~/.local/lib/torvik); empty without a home.
[[nodiscard]] std::filesystem::path installRoot();

// The release an update installed: "<root>/current" links to "versions/BUILD", laid out as an
// install prefix. None when there is no such link or it leads anywhere else.
struct InstalledRelease {
  int64_t build = 0;
  std::filesystem::path folder{};  // "<root>/versions/BUILD"
};
[[nodiscard]] std::optional<InstalledRelease> installedRelease(const std::filesystem::path& root);

// The program `name` ("TorvikIME", "Zefra") of the installed release, when that release is newer
// than `runningBuild` and is not what runs already (`runningExecutable`). The file must be a
// regular executable owned by this user that only its owner may change: the programs the desktop
// starts hand over to it, so a file another user could have written is never run.
[[nodiscard]] std::optional<std::filesystem::path> newerInstalledProgram(
    const std::filesystem::path& root, std::string_view name, std::optional<int64_t> runningBuild,
    const std::filesystem::path& runningExecutable);

// The programs the desktop starts are the ones the system package installed; an update lives in
// the user's home. Replaces this process, with the same arguments, by the installed release's
// program of the same name when that release is newer than the build this one checks updates for
// (UpdateCheck::effectiveBuild). Returns when there is none, or when it could not be started
// (logged), so that the running build carries on. The program started so is marked by
// kHandedOverVariable in its environment and hands over no further. Call it before any thread
// starts: it takes the mark out of the environment.
inline constexpr char kHandedOverVariable[] = "TORVIK_HANDED_OVER";
void runNewerInstalledRelease(std::string_view name, int argc, char** argv,
                              const platform::SettingsStore& defaults);

}  // namespace torvik::Updater
