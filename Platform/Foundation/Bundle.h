#pragma once

#include <filesystem>
#include <optional>

namespace torvik::platform::Bundle {

// Where the program's resource folder may be. resourceDirectory() fills this from the process;
// tests build their own.
struct SearchPlaces {
  // The value of TORVIK_RESOURCES when it is set and not empty.
  std::optional<std::filesystem::path> overrideDirectory;
  // The running program's own file (absolute); empty when it cannot be known.
  std::filesystem::path executable;
  // The installation prefix the program was built for (e.g. "/usr/local").
  std::filesystem::path installPrefix;
};

// The resource folder the places give, or nothing when none of them holds a folder. Order:
//  1. the override, when present: the answer is that folder or nothing, never a later place, so a
//     test that points it somewhere cannot silently read other data;
//  2. "Resources" beside the executable;
//  3. "share/torvik" one level above the executable's folder (a relocated installation, or one
//     inside a build tree);
//  4. "Resources" at the top of the build tree that holds the executable (the nearest folder above
//     it holding "CMakeCache.txt"), so programs and tests run from the build tree find the copy the
//     build made there;
//  5. "share/torvik" under the install prefix.
// Touches only the file system (stat calls); safe from any thread.
[[nodiscard]] std::optional<std::filesystem::path> findResourceDirectory(
    const SearchPlaces& places);

// The search places of this process: TORVIK_RESOURCES, /proc/self/exe and the build's install
// prefix. Read afresh on each call.
[[nodiscard]] SearchPlaces processSearchPlaces();

// The resource folder of this process (findResourceDirectory over processSearchPlaces()),
// absolute, or nothing when there is none. Computed afresh on each call, so a test may change
// TORVIK_RESOURCES between calls. The first call that finds nothing logs an error once per
// process; later misses are silent. Safe from any thread.
[[nodiscard]] std::optional<std::filesystem::path> resourceDirectory();

}  // namespace torvik::platform::Bundle
