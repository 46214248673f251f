#include "IMECore/AI/UserFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "Foundation/Clock.h"
#include "Foundation/Logger.h"
#include "Foundation/RegularFile.h"
#include "IMECore/Text/Text.h"

namespace torvik::UserFiles {

std::optional<Date> modificationDate(const std::filesystem::path& path) {
  if (path.empty()) return std::nullopt;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return Date{static_cast<int64_t>(info.st_mtim.tv_sec),
              static_cast<int64_t>(info.st_mtim.tv_nsec)};
}

std::optional<std::string> readText(const std::filesystem::path& path, size_t maxBytes) {
  if (path.empty()) return std::nullopt;
  static const platform::Logger log("ime");
  auto bytes = platform::RegularFile::read(
      path, {.maxBytes = maxBytes, .log = &log, .what = "the user file"});
  if (!bytes || !text::isValidUtf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

std::string localMinute(double secondsSince1970) {
  if (!std::isfinite(secondsSince1970)) secondsSince1970 = 0;
  const auto seconds = static_cast<std::time_t>(std::floor(secondsSince1970));
  std::tm local{};
  if (!platform::currentLocalTime(seconds, local)) return "1970-01-01 00:00";
  char buffer[64];
  const int n =
      std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d", local.tm_year + 1900,
                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
  if (n < 0) return "1970-01-01 00:00";
  return std::string(buffer, std::min(static_cast<size_t>(n), sizeof buffer - 1));
}

std::optional<double> parseLocalMinute(std::string_view text) {
  // yyyy-MM-dd HH:mm, digits exactly where the pattern has them.
  constexpr std::string_view kShape = "0000-00-00 00:00";
  if (text.size() != kShape.size()) return std::nullopt;
  for (size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == '0' ? !digit : text[i] != kShape[i]) return std::nullopt;
  }
  const auto number = [&](size_t at, size_t length) {
    int value = 0;
    for (size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  std::tm local{};
  local.tm_year = number(0, 4) - 1900;
  local.tm_mon = number(5, 2) - 1;
  local.tm_mday = number(8, 2);
  local.tm_hour = number(11, 2);
  local.tm_min = number(14, 2);
  local.tm_isdst = -1;
  if (local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday < 1 || local.tm_mday > 31 ||
      local.tm_hour > 23 || local.tm_min > 59) {
    return std::nullopt;
  }
  std::tm normalized = local;
  const std::time_t at = std::mktime(&normalized);
  // mktime moves an impossible day (30 February) into the next month; such a date is refused.
  if (at == static_cast<std::time_t>(-1) && normalized.tm_year != local.tm_year) {
    return std::nullopt;
  }
  if (normalized.tm_mday != local.tm_mday || normalized.tm_mon != local.tm_mon) {
    return std::nullopt;
  }
  return static_cast<double>(at);
}

}  // namespace torvik::UserFiles
