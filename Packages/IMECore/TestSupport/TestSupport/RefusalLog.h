#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvik::test {

// What a refusal test puts at a file's path: nothing (none), a folder (kFolder) or the bytes.
inline const std::string kFolder = "\x01a folder\x01";
inline void put(const std::filesystem::path& path, const std::optional<std::string>& content) {
  if (!content) return;
  if (*content == kFolder) {
    std::filesystem::create_directories(path);
    return;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content->data(), static_cast<std::streamsize>(content->size()));
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

// Checks the log messages a reader wrote while opening the file at `path` (from a
// platform::LogCapture): none when `reason` is empty, else exactly one that names the file and
// holds `reason`.
inline void expectRefusal(const std::vector<std::string>& messages,
                          const std::filesystem::path& path, std::string_view reason) {
  if (reason.empty()) {
    EXPECT_TRUE(messages.empty()) << messages.front();
    return;
  }
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find(path.string()), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find(reason), std::string::npos) << messages[0];
}

}  // namespace torvik::test
