#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace torvik {

// Read-only access to the engine's data files: a private memory mapping, or the whole file as
// bytes or as UTF-8 text. Every failure gives an empty result; nothing here throws.
namespace ResourceFile {

// One live read-only mapping. `base` points at the first requested byte and `count` bytes follow;
// the page-aligned range [mapStart, mapStart + mapLength) is unmapped when the last owner lets go.
// Readers hold a shared_ptr to it for as long as they read through `base`.
class Mapping {
 public:
  Mapping(const uint8_t* base, size_t count, void* mapStart, size_t mapLength)
      : base(base), count(count), mapStart(mapStart), mapLength(mapLength) {}
  ~Mapping();
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;

  const uint8_t* const base;
  const size_t count;
  void* const mapStart;
  const size_t mapLength;
};

// A named part of a larger file.
struct Region {
  std::string path;
  int64_t offset = 0;
  int64_t length = 0;
};

// File name (without folder) to the region read in its place. Starts empty; not locked, so it is
// only changed before any reader runs (tests).
std::map<std::string, Region>& regions();

// Maps the file at `path` (or its region) read-only; null when it cannot be opened, is not a
// regular file, is empty, cannot be mapped, or the region does not lie inside its file. The file
// must not shrink while mapped (its pages would then fault).
[[nodiscard]] std::shared_ptr<const Mapping> map(const std::filesystem::path& path);

// The whole file (or region) as bytes; none on any error.
[[nodiscard]] std::optional<std::string> data(const std::filesystem::path& path);

// The whole file as UTF-8 text; none on any error, invalid UTF-8 included. A region is decoded
// with invalid sequences replaced by U+FFFD instead.
[[nodiscard]] std::optional<std::string> string(const std::filesystem::path& path);

}  // namespace ResourceFile
}  // namespace torvik
