#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Foundation/AtomicFile.h"

namespace torvik::platform {

// One value of a setting. Integers and doubles are kept apart, as the file keeps them apart
// ("30" and "30.0"), so a reader can tell which kind another program stored.
using SettingValue = std::variant<bool, int64_t, double, std::string, std::vector<std::string>>;

// The settings of one suite, shared by every program of the user that opens the same suite.
//
// Values persist in "<folder>/<suite>.json", a JSON object of key → value (mode 0600 in a 0700
// folder). Each write re-reads the file and changes only its own key, under an exclusive flock on
// "<suite>.json.lock" beside it, then replaces the file atomically; so two programs (or two stores
// in one program) writing different keys never lose each other's changes, and keys this program
// does not understand (other kinds of JSON values) are kept as they were.
//
// Reads see the persisted value, else the registered default, else nothing. Registered defaults
// live in this object only (one process's registration is invisible to another). Reads are served
// from a cache that is dropped when the file's identity changes (device, inode, size, modification
// and change times); checking it costs one stat call.
//
// A file that cannot be decoded (not JSON, not an object, not UTF-8, larger than 16 MiB) reads as
// empty, and is moved aside to "<suite>.json.damaged" (or "…damaged-2", "…damaged-3", …; never
// replacing an earlier one) by the next write before the new file is written.
//
// Every member is safe to call from any thread.
class SettingsStore {
 public:
  // A store over "<folder>/<suiteName>.json". Nothing is read or created until first use. A '/'
  // in the suite name is replaced by '_' so the file stays inside the folder. An empty folder
  // makes a store whose writes fail with ENOENT and whose reads see the defaults only.
  SettingsStore(std::filesystem::path folder, std::string suiteName);
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // "$XDG_CONFIG_HOME/torvik" when that variable holds an absolute path, else
  // "$HOME/.config/torvik" (HOME, else the password database); empty when no home is known.
  [[nodiscard]] static std::filesystem::path defaultFolder();

  // The process-wide store of a suite in defaultFolder(), made on first use and kept until exit;
  // every call with the same name gives the same object. Never null.
  [[nodiscard]] static std::shared_ptr<SettingsStore> shared(std::string_view suiteName);

  [[nodiscard]] const std::string& suiteName() const { return suiteName_; }
  [[nodiscard]] const std::filesystem::path& filePath() const { return filePath_; }

  // Adds defaults in this process; a key registered again takes the later value. Never persisted.
  void registerDefaults(const std::vector<std::pair<std::string, SettingValue>>& defaults);

  // The persisted value of `key`, else its registered default, else nothing.
  [[nodiscard]] std::optional<SettingValue> object(std::string_view key) const;
  // Whether `key` has a persisted value (registered defaults do not count).
  [[nodiscard]] bool hasPersistedValue(std::string_view key) const;

  // Typed reads with the usual coercions; an absent key gives false, 0 or nothing.
  //  boolean:     numbers are true when not zero; strings "true"/"yes" (any case) are true, other
  //               strings are read as numbers; lists are false.
  //  integer:     doubles are cut toward zero and clamped to the 64-bit range (NaN gives 0); true
  //               is 1; strings holding a decimal number are read; anything else is 0.
  //  doubleValue: integers convert; true is 1; strings holding a number are read; else 0.
  //  string:      strings; numbers in their shortest decimal form; nothing for booleans and lists.
  //  stringArray: lists only.
  [[nodiscard]] bool boolean(std::string_view key) const;
  [[nodiscard]] int64_t integer(std::string_view key) const;
  [[nodiscard]] double doubleValue(std::string_view key) const;
  [[nodiscard]] std::optional<std::string> string(std::string_view key) const;
  [[nodiscard]] std::optional<std::vector<std::string>> stringArray(std::string_view key) const;

  // Persists `value` under `key` (re-read, change one key, atomic replace, all under the lock).
  // Fails, changing nothing, when a text is not valid UTF-8 (EILSEQ), a double is not finite
  // (EDOM), the file exists but cannot be read, or the folder or file cannot be written. Failures
  // are also logged. Blocking (disk I/O and the lock).
  std::expected<void, AtomicFile::Error> set(std::string_view key, SettingValue value);
  std::expected<void, AtomicFile::Error> setBool(std::string_view key, bool value);
  std::expected<void, AtomicFile::Error> setInteger(std::string_view key, int64_t value);
  std::expected<void, AtomicFile::Error> setDouble(std::string_view key, double value);
  std::expected<void, AtomicFile::Error> setString(std::string_view key, std::string_view value);
  std::expected<void, AtomicFile::Error> setStringArray(std::string_view key,
                                                        std::vector<std::string> value);
  // Removes the persisted value; the registered default shows again. Same failures as set().
  std::expected<void, AtomicFile::Error> remove(std::string_view key);

  // What identifies one version of the file; `exists` false when there is no file.
  struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedNanoseconds = 0;
    int64_t changedNanoseconds = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
  };

 private:
  using Values = std::map<std::string, SettingValue, std::less<>>;

  // The persisted values, reloaded when the file changed. Called with mutex_ held.
  const Values& persistedLocked() const;
  std::expected<void, AtomicFile::Error> write(std::string_view key,
                                               std::optional<SettingValue> value);

  std::filesystem::path folder_;
  std::string suiteName_;
  std::filesystem::path filePath_;

  // Serialises this object's writes; held across the file work, so reads (which take only
  // mutex_) are not kept waiting behind a disk flush.
  std::mutex writeMutex_;
  mutable std::mutex mutex_;
  Values defaults_;
  mutable Values cache_;
  mutable std::optional<FileStamp> cacheStamp_;
  mutable std::optional<FileStamp> reportedDamage_;
};

}  // namespace torvik::platform
