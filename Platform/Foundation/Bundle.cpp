#include "Foundation/Bundle.h"

#include <atomic>
#include <cstdlib>
#include <string>
#include <system_error>

#include "Foundation/Logger.h"

#ifndef TORVIK_INSTALL_PREFIX
#define TORVIK_INSTALL_PREFIX "/usr/local"
#endif

namespace torvik::platform::Bundle {
namespace {

namespace fs = std::filesystem;

bool isFolder(const fs::path& path) {
  std::error_code error;
  return !path.empty() && fs::is_directory(path, error);
}

bool isFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

std::optional<fs::path> absoluteFolder(const fs::path& path) {
  std::error_code error;
  auto result = fs::absolute(path, error);
  if (error) return std::nullopt;
  return result.lexically_normal();
}

}  // namespace

std::optional<fs::path> findResourceDirectory(const SearchPlaces& places) {
  if (places.overrideDirectory) {
    if (!isFolder(*places.overrideDirectory)) return std::nullopt;
    return absoluteFolder(*places.overrideDirectory);
  }
  if (!places.executable.empty()) {
    const fs::path folder = places.executable.parent_path();
    if (isFolder(folder / "Resources")) return absoluteFolder(folder / "Resources");
    // An installation's own data comes before the build tree's: a prefix installed inside the
    // build tree (the desktop tests' one) holds the complete data, the tree's Resources only part.
    if (folder.has_parent_path()) {
      const fs::path share = folder.parent_path() / "share" / "torvik";
      if (isFolder(share)) return absoluteFolder(share);
    }
    // The build tree's root is the only ancestor that counts: an installed program has no cache
    // file above it, so this cannot pick up an unrelated "Resources" folder.
    for (fs::path up = folder; !up.empty(); up = up.parent_path()) {
      if (isFile(up / "CMakeCache.txt")) {
        if (isFolder(up / "Resources")) return absoluteFolder(up / "Resources");
        break;
      }
      if (up == up.root_path()) break;
    }
  }
  if (!places.installPrefix.empty()) {
    const fs::path share = places.installPrefix / "share" / "torvik";
    if (isFolder(share)) return absoluteFolder(share);
  }
  return std::nullopt;
}

SearchPlaces processSearchPlaces() {
  SearchPlaces places;
  if (const char* value = std::getenv("TORVIK_RESOURCES"); value != nullptr && *value != '\0') {
    places.overrideDirectory = fs::path(value);
  }
  std::error_code error;
  auto executable = fs::read_symlink("/proc/self/exe", error);
  if (!error) places.executable = std::move(executable);
  places.installPrefix = TORVIK_INSTALL_PREFIX;
  return places;
}

std::optional<fs::path> resourceDirectory() {
  const SearchPlaces places = processSearchPlaces();
  auto found = findResourceDirectory(places);
  if (!found) {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) {
      Logger("resources")
          .error("no resource folder (TORVIK_RESOURCES {}, program {})",
                 Private(places.overrideDirectory ? places.overrideDirectory->string()
                                                  : std::string("unset")),
                 Private(places.executable));
    }
  }
  return found;
}

}  // namespace torvik::platform::Bundle
