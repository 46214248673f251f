#include "Foundation/Logger.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace torvik::platform {
namespace {

LogLevel levelFromEnvironment() {
  const char* value = std::getenv("TORVIK_LOG_LEVEL");
  const std::string_view text = value ? value : "";
  if (text == "debug") return LogLevel::debug;
  if (text == "error") return LogLevel::error;
  return LogLevel::info;
}

std::atomic<bool>& showsPrivateFlag() {
  static std::atomic<bool> flag = [] {
    const char* value = std::getenv("TORVIK_LOG_PRIVATE");
    return value != nullptr && std::string_view(value) == "1";
  }();
  return flag;
}

std::atomic<LogLevel>& minimumLevelSetting() {
  static std::atomic<LogLevel> level = levelFromEnvironment();
  return level;
}

// Guards the capture stack and the delivery into it, so a capture is never destroyed while a
// record is appended.
std::mutex gCaptureMutex;
LogCapture* gCapture = nullptr;

std::mutex gStderrMutex;

std::string_view levelName(LogLevel level) {
  switch (level) {
    case LogLevel::debug:
      return "debug";
    case LogLevel::info:
      return "info";
    case LogLevel::error:
      return "error";
  }
  return "info";
}

void appendEscaped(std::string& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
}

void writeToStderr(const std::string& line) {
  std::lock_guard lock(gStderrMutex);
  size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to report a failing log
    written += static_cast<size_t>(n);
  }
}

}  // namespace

bool Logger::showsPrivate() { return showsPrivateFlag().load(); }

void Logger::setShowsPrivate(bool shows) { showsPrivateFlag().store(shows); }

LogLevel Logger::minimumLevel() { return minimumLevelSetting().load(); }

void Logger::setMinimumLevel(LogLevel level) { minimumLevelSetting().store(level); }

std::string Logger::format(std::string_view format,
                           const std::vector<const LogArgument*>& arguments) {
  const bool reveal = showsPrivate();
  std::string out;
  out.reserve(format.size() + 16 * arguments.size());
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    const bool doubled = i + 1 < format.size() && format[i + 1] == c;
    if ((c == '{' || c == '}') && doubled) {
      out += c;
      ++i;
    } else if (c == '{' && i + 1 < format.size() && format[i + 1] == '}') {
      // The format was checked against the argument count when the call compiled.
      if (next < arguments.size()) {
        const LogArgument& argument = *arguments[next++];
        if (argument.isPrivate() && !reveal) {
          out += "<private>";
        } else {
          appendEscaped(out, argument.text());
        }
      }
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

void Logger::publish(LogLevel level, std::string_view formatText,
                  const std::vector<const LogArgument*>& arguments) const {
  LogRecord record{area_, level, format(formatText, arguments)};
  {
    std::lock_guard lock(gCaptureMutex);
    if (gCapture) {
      gCapture->append(std::move(record));
      return;
    }
  }
  if (level < minimumLevel()) return;
  std::string line;
  line.reserve(record.area.size() + record.message.size() + 16);
  line += '[';
  line += record.area;
  line += "] ";
  line += levelName(level);
  line += ": ";
  line += record.message;
  line += '\n';
  writeToStderr(line);
}

LogCapture::LogCapture() {
  std::lock_guard lock(gCaptureMutex);
  previous_ = gCapture;
  gCapture = this;
}

LogCapture::~LogCapture() {
  std::lock_guard lock(gCaptureMutex);
  if (gCapture == this) gCapture = previous_;
}

void LogCapture::append(LogRecord record) {
  std::lock_guard lock(mutex_);
  records_.push_back(std::move(record));
}

std::vector<LogRecord> LogCapture::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::vector<std::string> LogCapture::messages() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(records_.size());
  for (const auto& record : records_) out.push_back(record.message);
  return out;
}

}  // namespace torvik::platform
