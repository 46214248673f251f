#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace torvik::platform {

enum class LogLevel { debug, info, error };

// A value shown in a log line. Every argument is wrapped in Public or Private, so that each
// call site decides what may leave the machine in a log: Private values (user text, paths,
// identifiers) are printed as "<private>" unless private logging is switched on. Control
// characters in values are escaped, so a value cannot forge a log line.
class LogArgument {
 public:
  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] bool isPrivate() const { return isPrivate_; }

 protected:
  template <typename T>
  LogArgument(const T& value, bool isPrivate) : text_(render(value)), isPrivate_(isPrivate) {}

 private:
  template <typename T>
  static std::string render(const T& value) {
    if constexpr (std::same_as<T, bool>) {
      return value ? "true" : "false";
    } else if constexpr (std::same_as<T, char>) {
      return std::string(1, value);
    } else if constexpr (std::is_arithmetic_v<T>) {
      char buffer[64];
      auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
      return std::string(buffer, result.ptr);
    } else if constexpr (std::same_as<T, const char*> || std::same_as<T, char*>) {
      return value ? std::string(value) : std::string("(null)");
    } else if constexpr (std::convertible_to<const T&, std::string_view>) {
      return std::string(std::string_view(value));
    } else if constexpr (requires {
                           { value.string() } -> std::convertible_to<std::string>;
                         }) {
      return value.string();  // filesystem paths, unquoted
    } else {
      std::ostringstream out;
      out << value;
      return std::move(out).str();
    }
  }

  std::string text_;
  bool isPrivate_;
};

struct Public : LogArgument {
  template <typename T>
  explicit Public(const T& value) : LogArgument(value, false) {}
};

struct Private : LogArgument {
  template <typename T>
  explicit Private(const T& value) : LogArgument(value, true) {}
};

namespace detail {
// Not constexpr on purpose: reaching it while checking a format string is a compile error.
void logFormatDoesNotMatchItsArguments();

consteval size_t countLogPlaceholders(std::string_view format) {
  size_t count = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '{') {
      if (i + 1 < format.size() && format[i + 1] == '{') {
        ++i;
      } else if (i + 1 < format.size() && format[i + 1] == '}') {
        ++count;
        ++i;
      } else {
        logFormatDoesNotMatchItsArguments();
      }
    } else if (format[i] == '}') {
      if (i + 1 < format.size() && format[i + 1] == '}') {
        ++i;
      } else {
        logFormatDoesNotMatchItsArguments();
      }
    }
  }
  return count;
}
}  // namespace detail

// A format string checked at compile time: "{}" takes the next argument, "{{" and "}}" stand
// for braces, and the number of "{}" must equal the number of arguments.
template <typename... Args>
class LogFormat {
 public:
  template <typename S>
  requires std::convertible_to<const S&, std::string_view>
  consteval LogFormat(const S& format) : text_(format) {  // NOLINT: implicit by design
    if (detail::countLogPlaceholders(text_) != sizeof...(Args)) {
      detail::logFormatDoesNotMatchItsArguments();
    }
  }
  [[nodiscard]] std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

// One log line as delivered: the logger's area, the level and the formatted message (private
// values already masked unless private logging is on).
struct LogRecord {
  std::string area;
  LogLevel level = LogLevel::info;
  std::string message;

  friend bool operator==(const LogRecord&, const LogRecord&) = default;
};

// A logger for one area of the program, e.g. Logger("engine"). Lines go to standard error as
// "[area] level: message", one write per line; levels below the minimum level are dropped.
// Cheap to construct and copy; every member is safe to call from any thread.
//
//   log.info("loaded {} in {} ms", Private(path), Public(milliseconds));
class Logger {
 public:
  explicit Logger(std::string area) : area_(std::move(area)) {}

  [[nodiscard]] const std::string& area() const { return area_; }

  template <typename... Args>
  void debug(LogFormat<std::type_identity_t<Args>...> format, const Args&... args) const {
    write(LogLevel::debug, format.text(), args...);
  }
  template <typename... Args>
  void info(LogFormat<std::type_identity_t<Args>...> format, const Args&... args) const {
    write(LogLevel::info, format.text(), args...);
  }
  template <typename... Args>
  void error(LogFormat<std::type_identity_t<Args>...> format, const Args&... args) const {
    write(LogLevel::error, format.text(), args...);
  }

  // Whether private values are printed in clear. Starts true when the environment variable
  // TORVIK_LOG_PRIVATE is "1"; the setter is for tests and debugging.
  [[nodiscard]] static bool showsPrivate();
  static void setShowsPrivate(bool shows);

  // The lowest level written to standard error. Starts from TORVIK_LOG_LEVEL ("debug", "info"
  // or "error"), else info. Captures receive every level.
  [[nodiscard]] static LogLevel minimumLevel();
  static void setMinimumLevel(LogLevel level);

 private:
  // The message that a format and arguments give, with the current private setting.
  static std::string format(std::string_view format,
                            const std::vector<const LogArgument*>& arguments);
  template <typename... Args>
  void write(LogLevel level, std::string_view format, const Args&... args) const {
    static_assert((std::derived_from<Args, LogArgument> && ...),
                  "wrap every log argument in Public(...) or Private(...)");
    publish(level, format, {static_cast<const LogArgument*>(&args)...});
  }
  void publish(LogLevel level, std::string_view format,
            const std::vector<const LogArgument*>& arguments) const;

  std::string area_;
};

// Collects every log record while it exists instead of writing it to standard error; for tests.
// Captures nest: the newest one receives the records, and the previous one is restored when it
// is destroyed. Destroy captures in reverse order of creation.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  [[nodiscard]] std::vector<LogRecord> records() const;
  // The messages alone, in order.
  [[nodiscard]] std::vector<std::string> messages() const;

  // Called by the logger with the capture lock held.
  void append(LogRecord record);

 private:
  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
  LogCapture* previous_ = nullptr;
};

}  // namespace torvik::platform
