#include "IMECore/Lexicon/ResourceLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Foundation/Logger.h"
#include "IMECore/Lexicon/ResourceFile.h"

namespace torvik::ResourceLog {

void refused(const std::filesystem::path& path, std::string_view reason) {
  platform::Logger("resources")
      .error("refused {}: {}", platform::Public(path), platform::Public(reason));
}

std::optional<std::string> unmappableReason(const std::filesystem::path& path) {
  const auto& regions = ResourceFile::regions();
  if (const auto it = regions.find(path.filename().string()); it != regions.end()) {
    return "its region of " + it->second.path + " cannot be mapped";
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::strerror(errno);
  }
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  if (info.st_size == 0) return "empty";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return "cannot be mapped";
}

void unmappable(const std::filesystem::path& path) {
  if (const auto reason = unmappableReason(path)) refused(path, *reason);
}

std::optional<std::string> unreadableTextReason(const std::filesystem::path& path) {
  // Bytes that can be mapped were read; then only their encoding can have failed.
  if (ResourceFile::map(path)) return "not UTF-8 text";
  auto reason = unmappableReason(path);
  if (reason == "empty") {
    if (::access(path.c_str(), R_OK) == 0) return std::nullopt;
    return std::strerror(errno);
  }
  return reason;
}

void unreadableText(const std::filesystem::path& path) {
  if (const auto reason = unreadableTextReason(path)) refused(path, *reason);
}

std::optional<std::string> readText(const std::filesystem::path& path) {
  auto text = ResourceFile::string(path);
  if (!text) unreadableText(path);
  return text;
}

}  // namespace torvik::ResourceLog
