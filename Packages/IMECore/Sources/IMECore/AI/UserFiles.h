#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace torvik {

// What the AI features need of the user's files in the support folder: their modification dates
// (the files are read again when the date changes, never watched), a bounded reader of text, and
// the minute stamps of the sent-message log and the style file. Safe from any thread.
namespace UserFiles {

// A file's modification time as the file system keeps it.
struct Date {
  int64_t seconds = 0;      // since 1970-01-01 00:00:00 UTC
  int64_t nanoseconds = 0;  // 0 to 999999999

  [[nodiscard]] double sinceEpoch() const {
    return static_cast<double>(seconds) + static_cast<double>(nanoseconds) / 1e9;
  }
  friend bool operator==(const Date&, const Date&) = default;
};

// The modification date of the file at `path` (links followed); none when it cannot be read.
[[nodiscard]] std::optional<Date> modificationDate(const std::filesystem::path& path);

// The text of the regular file at `path`; none when it is missing or unreadable, larger than
// `maxBytes`, or not well-formed UTF-8. Anything but a regular file (a FIFO, a device) is refused
// without waiting; every refusal but a missing file is logged in one line.
[[nodiscard]] std::optional<std::string> readText(const std::filesystem::path& path,
                                                  size_t maxBytes);

// The local time of `secondsSince1970` as "yyyy-MM-dd HH:mm".
[[nodiscard]] std::string localMinute(double secondsSince1970);
// The moment (seconds since 1970, local time) written as "yyyy-MM-dd HH:mm"; none for any other
// text or an impossible date.
[[nodiscard]] std::optional<double> parseLocalMinute(std::string_view text);

}  // namespace UserFiles

}  // namespace torvik
