#include "MacShared/Updater/InstalledRelease.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "Foundation/Logger.h"
#include "IMECore/UpdateCheck/UpdateCheck.h"

extern char** environ;

namespace torvik::Updater {
namespace {

namespace fs = std::filesystem;

const platform::Logger& logger() {
  static const platform::Logger log("update");
  return log;
}

}  // namespace

fs::path installRoot() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') {
    return fs::path(data).parent_path() / "lib" / "torvik";
  }
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return {};
  return fs::path(home) / ".local" / "lib" / "torvik";
}

std::optional<InstalledRelease> installedRelease(const fs::path& root) {
  if (root.empty()) return std::nullopt;
  std::error_code error;
  const fs::path target = fs::read_symlink(root / "current", error);
  if (error) return std::nullopt;
  // Exactly what the update job writes; any other link was not made by it.
  auto part = target.begin();
  if (part == target.end() || *part != "versions") return std::nullopt;
  if (++part == target.end()) return std::nullopt;
  const std::string digits = part->string();
  if (++part != target.end() || digits.empty() || digits.size() > 18) return std::nullopt;
  int64_t build = 0;
  const auto [end, parsed] = std::from_chars(digits.data(), digits.data() + digits.size(), build);
  if (parsed != std::errc() || end != digits.data() + digits.size() || build <= 0) {
    return std::nullopt;
  }
  return InstalledRelease{.build = build, .folder = root / "versions" / digits};
}

std::optional<fs::path> newerInstalledProgram(const fs::path& root, std::string_view name,
                                              std::optional<int64_t> runningBuild,
                                              const fs::path& runningExecutable) {
  if (!runningBuild || name.empty() || name.find('/') != std::string_view::npos) {
    return std::nullopt;
  }
  const auto release = installedRelease(root);
  if (!release || release->build <= *runningBuild) return std::nullopt;
  const fs::path program = release->folder / "bin" / std::string(name);
  struct stat info {};
  if (::lstat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
      (info.st_mode & S_IXUSR) == 0) {
    return std::nullopt;
  }
  std::error_code error;
  if (!runningExecutable.empty() && fs::equivalent(program, runningExecutable, error)) {
    return std::nullopt;
  }
  return program;
}

void runNewerInstalledRelease(std::string_view name, int argc, char** argv,
                              const platform::SettingsStore& defaults) {
  // Started by a hand-over: never a second one, whatever the release's own build says (a
  // developer build compares with "update.debugBuild"), and nothing the process starts inherits
  // the mark.
  if (std::getenv(kHandedOverVariable)) {
    ::unsetenv(kHandedOverVariable);
    return;
  }
  std::error_code error;
  const fs::path running = fs::read_symlink("/proc/self/exe", error);
  const auto program =
      newerInstalledProgram(installRoot(), name, UpdateCheck::effectiveBuild(defaults), running);
  if (!program) return;
  std::vector<char*> arguments;
  std::string path = program->string();
  arguments.push_back(path.data());
  for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
  arguments.push_back(nullptr);
  // The mark goes into the new program's environment alone: this one's is left as it is, for
  // other threads may read it meanwhile.
  std::vector<char*> environment;
  for (char** entry = environ; entry && *entry; ++entry) environment.push_back(*entry);
  std::string mark = std::string(kHandedOverVariable) + "=1";
  environment.push_back(mark.data());
  environment.push_back(nullptr);
  logger().info("handing over to the installed release {}", platform::Private(path));
  ::execve(path.c_str(), arguments.data(), environment.data());
  logger().error("cannot start the installed release {}: {}", platform::Private(path),
                 platform::Public(std::strerror(errno)));
}

}  // namespace torvik::Updater
