#pragma once

// Helpers shared by the fuzz targets: the input as text, split into the several files some
// readers take, and a private scratch folder where those files are written for readers that open
// a path.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Logger.h"

namespace torvik::fuzz {

// Separates the files of one input (seeds are written with it; a mutated input may hold any
// number of them, and missing parts are empty).
inline constexpr std::string_view kPartSeparator = "\n\x1e\x1e\n";

inline std::string_view bytesOf(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The first `n` parts of `input`, cut at kPartSeparator; the last part takes the rest.
inline std::vector<std::string_view> parts(std::string_view input, size_t n) {
  std::vector<std::string_view> out;
  for (size_t i = 0; i + 1 < n; ++i) {
    const size_t at = input.find(kPartSeparator);
    if (at == std::string_view::npos) {
      out.push_back(input);
      input = {};
      continue;
    }
    out.push_back(input.substr(0, at));
    input.remove_prefix(at + kPartSeparator.size());
  }
  out.push_back(input);
  return out;
}

// A folder of this process, made on first use in /dev/shm when it exists (no disk writes), and
// removed at exit.
class Scratch {
 public:
  static Scratch& shared() {
    static Scratch scratch;
    return scratch;
  }
  [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }
  // Writes `bytes` as the file `name` in the folder, replacing it, and returns its path.
  std::filesystem::path write(std::string_view name, std::string_view bytes) const {
    const auto path = folder_ / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // Removes the file `name` when it is there.
  void remove(std::string_view name) const {
    std::error_code ignored;
    std::filesystem::remove(folder_ / name, ignored);
  }

 private:
  Scratch() {
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string pattern = (base / "torvik-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ::abort();
    folder_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::filesystem::path folder_;
};

// Keeps the readers' log lines (refusals of damaged files) out of the fuzzer's output: one per
// input, on the stack of the target function, so the lines go when the input is done.
using QuietLogs = platform::LogCapture;

}  // namespace torvik::fuzz
