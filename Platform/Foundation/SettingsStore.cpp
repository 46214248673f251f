#include "Foundation/SettingsStore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

#include "Foundation/FileDescriptor.h"
#include "Foundation/RegularFile.h"
#include "Foundation/Logger.h"

namespace torvik::platform {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// A settings file is a few kilobytes; anything this large is not ours to read into memory.
constexpr off_t kMaxFileBytes = 16 * 1024 * 1024;

const Logger& logger() {
  static const Logger instance("settings");
  return instance;
}

std::unexpected<AtomicFile::Error> failure(int code, std::string_view step, const fs::path& path) {
  std::string message(step);
  message += " ";
  message += path.string();
  message += ": ";
  message += std::strerror(code);
  return std::unexpected(AtomicFile::Error{code, std::move(message)});
}

SettingsStore::FileStamp stampOf(const struct stat& info) {
  SettingsStore::FileStamp stamp;
  stamp.exists = true;
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  stamp.size = info.st_size;
  stamp.modifiedNanoseconds =
      static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  stamp.changedNanoseconds =
      static_cast<int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
  return stamp;
}

// The stamp of the file now at `path`; a missing file gives a stamp with exists false, any other
// stat failure gives nothing.
std::optional<SettingsStore::FileStamp> currentStamp(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return stampOf(info);
  if (errno == ENOENT || errno == ENOTDIR) return SettingsStore::FileStamp{};
  return std::nullopt;
}

enum class ReadState { missing, decoded, damaged, unreadable };

struct FileContents {
  ReadState state = ReadState::missing;
  SettingsStore::FileStamp stamp;
  Json document = Json::object();
  int error = 0;
  std::string reason = "not a settings object";  // why it is damaged or unreadable
};

// Reads and decodes the file. The stamp is taken from the open file, so it describes exactly the
// bytes that were read even when another program replaces the file meanwhile. Anything but a
// regular file (a FIFO, a device) counts as damaged without being waited on.
FileContents readFile(const fs::path& path) {
  FileContents contents;
  struct stat info {};
  auto read = RegularFile::read(path, {.maxBytes = static_cast<uint64_t>(kMaxFileBytes)}, &info);
  if (!read) {
    const RegularFile::Error& error = read.error();
    contents.error = error.code;
    contents.reason = error.reason;
    if (error.missing()) {
      contents.state = ReadState::missing;
    } else if (error.notAFile()) {
      // Stamped by what is there, so it is reported once until it changes.
      contents.stamp = currentStamp(path).value_or(SettingsStore::FileStamp{});
      contents.state = ReadState::damaged;
    } else {
      contents.state = ReadState::unreadable;
    }
    return contents;
  }
  contents.stamp = stampOf(info);
  const std::string& bytes = *read;
  // The parser rejects malformed UTF-8 in strings, so every stored text is valid.
  Json document = Json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) {
    contents.state = ReadState::damaged;
    return contents;
  }
  contents.document = std::move(document);
  contents.state = ReadState::decoded;
  return contents;
}

// The value a JSON value holds, or nothing for kinds a setting cannot have (null, objects, lists
// with anything but strings).
std::optional<SettingValue> settingFromJson(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return SettingValue(value.get<bool>());
    case Json::value_t::number_integer:
      return SettingValue(value.get<int64_t>());
    case Json::value_t::number_unsigned: {
      const auto number = value.get<uint64_t>();
      if (number <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return SettingValue(static_cast<int64_t>(number));
      }
      return SettingValue(static_cast<double>(number));
    }
    case Json::value_t::number_float:
      return SettingValue(value.get<double>());
    case Json::value_t::string:
      return SettingValue(value.get<std::string>());
    case Json::value_t::array: {
      std::vector<std::string> list;
      list.reserve(value.size());
      for (const auto& element : value) {
        if (!element.is_string()) return std::nullopt;
        list.push_back(element.get<std::string>());
      }
      return SettingValue(std::move(list));
    }
    default:
      return std::nullopt;
  }
}

Json jsonFromSetting(const SettingValue& value) {
  return std::visit([](const auto& held) { return Json(held); }, value);
}

std::optional<double> parseDouble(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double number = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return number;
}

int64_t integerFromDouble(double number) {
  if (std::isnan(number)) return 0;
  // 2^63 is exactly representable; every double below it fits after truncation.
  constexpr double kLimit = 9223372036854775808.0;
  if (number >= kLimit) return std::numeric_limits<int64_t>::max();
  if (number < -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(std::trunc(number));
}

std::string lowered(std::string_view text) {
  std::string result(text);
  std::ranges::transform(result, result.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

fs::path homeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return {};
}

}  // namespace

SettingsStore::SettingsStore(fs::path folder, std::string suiteName)
    : folder_(std::move(folder)), suiteName_(std::move(suiteName)) {
  std::string fileName = suiteName_;
  std::ranges::replace(fileName, '/', '_');
  if (fileName.empty() || fileName == "." || fileName == "..") fileName = "_" + fileName;
  if (!folder_.empty()) filePath_ = folder_ / (fileName + ".json");
}

fs::path SettingsStore::defaultFolder() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    return fs::path(config) / "torvik";
  }
  const fs::path home = homeFolder();
  if (home.empty()) return {};
  return home / ".config" / "torvik";
}

std::shared_ptr<SettingsStore> SettingsStore::shared(std::string_view suiteName) {
  static std::mutex mutex;
  // Kept until exit on purpose: callers hold raw references from shared() for the whole process.
  static auto* stores = new std::map<std::string, std::shared_ptr<SettingsStore>, std::less<>>();
  const std::lock_guard lock(mutex);
  if (const auto it = stores->find(suiteName); it != stores->end()) return it->second;
  auto store = std::make_shared<SettingsStore>(defaultFolder(), std::string(suiteName));
  stores->emplace(std::string(suiteName), store);
  return store;
}

void SettingsStore::registerDefaults(
    const std::vector<std::pair<std::string, SettingValue>>& defaults) {
  const std::lock_guard lock(mutex_);
  for (const auto& [key, value] : defaults) defaults_.insert_or_assign(key, value);
}

const SettingsStore::Values& SettingsStore::persistedLocked() const {
  if (filePath_.empty()) return cache_;
  const auto stamp = currentStamp(filePath_);
  if (stamp && cacheStamp_ && *stamp == *cacheStamp_) return cache_;
  FileContents contents = readFile(filePath_);
  cache_.clear();
  switch (contents.state) {
    case ReadState::missing:
      cacheStamp_ = FileStamp{};
      break;
    case ReadState::decoded:
      for (const auto& [key, value] : contents.document.items()) {
        if (auto setting = settingFromJson(value)) cache_.emplace(key, std::move(*setting));
      }
      cacheStamp_ = contents.stamp;
      break;
    case ReadState::damaged:
      if (reportedDamage_ != contents.stamp) {
        logger().error("settings file {} cannot be used ({}); reading the defaults",
                       Private(filePath_), Public(contents.reason));
        reportedDamage_ = contents.stamp;
      }
      cacheStamp_ = contents.stamp;
      break;
    case ReadState::unreadable:
      // Not cached: the next read tries again.
      cacheStamp_.reset();
      break;
  }
  return cache_;
}

std::optional<SettingValue> SettingsStore::object(std::string_view key) const {
  const std::lock_guard lock(mutex_);
  const Values& persisted = persistedLocked();
  if (const auto it = persisted.find(key); it != persisted.end()) return it->second;
  if (const auto it = defaults_.find(key); it != defaults_.end()) return it->second;
  return std::nullopt;
}

bool SettingsStore::hasPersistedValue(std::string_view key) const {
  const std::lock_guard lock(mutex_);
  return persistedLocked().contains(key);
}

bool SettingsStore::boolean(std::string_view key) const {
  const auto value = object(key);
  if (!value) return false;
  if (const auto* flag = std::get_if<bool>(&*value)) return *flag;
  if (const auto* number = std::get_if<int64_t>(&*value)) return *number != 0;
  if (const auto* number = std::get_if<double>(&*value)) return *number != 0;
  if (const auto* text = std::get_if<std::string>(&*value)) {
    const std::string lower = lowered(*text);
    if (lower == "true" || lower == "yes") return true;
    const auto number = parseDouble(*text);
    return number && *number != 0;
  }
  return false;
}

int64_t SettingsStore::integer(std::string_view key) const {
  const auto value = object(key);
  if (!value) return 0;
  if (const auto* flag = std::get_if<bool>(&*value)) return *flag ? 1 : 0;
  if (const auto* number = std::get_if<int64_t>(&*value)) return *number;
  if (const auto* number = std::get_if<double>(&*value)) return integerFromDouble(*number);
  if (const auto* text = std::get_if<std::string>(&*value)) {
    const auto number = parseDouble(*text);
    return number ? integerFromDouble(*number) : 0;
  }
  return 0;
}

double SettingsStore::doubleValue(std::string_view key) const {
  const auto value = object(key);
  if (!value) return 0;
  if (const auto* flag = std::get_if<bool>(&*value)) return *flag ? 1 : 0;
  if (const auto* number = std::get_if<int64_t>(&*value)) return static_cast<double>(*number);
  if (const auto* number = std::get_if<double>(&*value)) return *number;
  if (const auto* text = std::get_if<std::string>(&*value)) return parseDouble(*text).value_or(0);
  return 0;
}

std::optional<std::string> SettingsStore::string(std::string_view key) const {
  const auto value = object(key);
  if (!value) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&*value)) return *text;
  char buffer[64];
  if (const auto* number = std::get_if<int64_t>(&*value)) {
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, *number);
    return std::string(buffer, result.ptr);
  }
  if (const auto* number = std::get_if<double>(&*value)) {
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, *number);
    return std::string(buffer, result.ptr);
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> SettingsStore::stringArray(std::string_view key) const {
  const auto value = object(key);
  if (!value) return std::nullopt;
  if (const auto* list = std::get_if<std::vector<std::string>>(&*value)) return *list;
  return std::nullopt;
}

std::expected<void, AtomicFile::Error> SettingsStore::set(std::string_view key,
                                                          SettingValue value) {
  return write(key, std::move(value));
}
std::expected<void, AtomicFile::Error> SettingsStore::setBool(std::string_view key, bool value) {
  return write(key, SettingValue(value));
}
std::expected<void, AtomicFile::Error> SettingsStore::setInteger(std::string_view key,
                                                                 int64_t value) {
  return write(key, SettingValue(value));
}
std::expected<void, AtomicFile::Error> SettingsStore::setDouble(std::string_view key,
                                                                double value) {
  return write(key, SettingValue(value));
}
std::expected<void, AtomicFile::Error> SettingsStore::setString(std::string_view key,
                                                                std::string_view value) {
  return write(key, SettingValue(std::string(value)));
}
std::expected<void, AtomicFile::Error> SettingsStore::setStringArray(
    std::string_view key, std::vector<std::string> value) {
  return write(key, SettingValue(std::move(value)));
}
std::expected<void, AtomicFile::Error> SettingsStore::remove(std::string_view key) {
  return write(key, std::nullopt);
}

std::expected<void, AtomicFile::Error> SettingsStore::write(std::string_view key,
                                                            std::optional<SettingValue> value) {
  auto result = [&]() -> std::expected<void, AtomicFile::Error> {
    if (filePath_.empty()) return failure(ENOENT, "no settings folder for suite", suiteName_);
    if (value) {
      if (const auto* number = std::get_if<double>(&*value); number && !std::isfinite(*number)) {
        return failure(EDOM, "not a finite number for key", std::string(key));
      }
    }
    const std::lock_guard writeLock(writeMutex_);
    if (auto made = AtomicFile::ensureDirectory(folder_, 0700); !made) return made;

    // The lock lives on its own file because the settings file is replaced on every write, and
    // a lock on a replaced file would guard nothing.
    const fs::path lockPath = fs::path(filePath_).concat(".lock");
    FileDescriptor lockFile(
        ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lockFile.get() < 0) return failure(errno, "cannot open", lockPath);
    while (::flock(lockFile.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return failure(errno, "cannot lock", lockPath);
    }
    // The lock is released when lockFile closes, after the new file is in place.

    FileContents contents = readFile(filePath_);
    if (contents.state == ReadState::unreadable) {
      return failure(contents.error, "cannot read", filePath_);
    }
    if (contents.state == ReadState::damaged) {
      fs::path aside = fs::path(filePath_).concat(".damaged");
      for (int attempt = 2;; ++attempt) {
        auto moved = AtomicFile::moveAside(filePath_, aside);
        if (moved) break;
        if (moved.error().code != EEXIST || attempt > 1000) return std::unexpected(moved.error());
        aside = fs::path(filePath_).concat(".damaged-" + std::to_string(attempt));
      }
      logger().error("settings file {} could not be decoded and was moved to {}",
                     Private(filePath_), Private(aside));
      contents.document = Json::object();
    }

    Json& document = contents.document;
    if (value) {
      document[std::string(key)] = jsonFromSetting(*value);
    } else {
      document.erase(std::string(key));
    }
    std::string bytes;
    try {
      bytes = document.dump(2, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception&) {
      return failure(EILSEQ, "not valid UTF-8 in the value or key", std::string(key));
    }
    bytes += '\n';
    if (auto written = AtomicFile::writeAtomically(filePath_, bytes); !written) return written;

    // Still under the file lock, so the stamp is that of the file just written.
    Values written;
    for (const auto& [name, element] : document.items()) {
      if (auto setting = settingFromJson(element)) written.emplace(name, std::move(*setting));
    }
    auto stamp = currentStamp(filePath_);
    const std::lock_guard lock(mutex_);
    cache_ = std::move(written);
    cacheStamp_ = stamp && stamp->exists ? stamp : std::nullopt;
    return {};
  }();
  if (!result) {
    logger().error("cannot store setting {}: {}", Public(key), Private(result.error().message));
  }
  return result;
}

}  // namespace torvik::platform
