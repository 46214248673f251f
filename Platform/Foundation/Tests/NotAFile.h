#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <vector>

namespace torvik::platform::test {

// Something a user (or another program) can put at a file's place that no reader may wait on or
// take for the file: each case makes it at a path and names a word its refusal gives as reason.
struct NotAFile {
  const char* name;
  std::function<void(const std::filesystem::path&)> make;
  const char* reason;
};

inline std::vector<NotAFile> notAFileCases() {
  return {
      // Opening a FIFO without a writer for reading waits for one.
      {"FIFO", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "FIFO"},
      {"folder", [](const auto& p) { std::filesystem::create_directory(p); }, "folder"},
      // Reading /dev/zero never ends.
      {"link to a device", [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); },
       "device"},
  };
}

}  // namespace torvik::platform::test
