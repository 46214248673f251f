#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Dispatch.h"
#include "InputMethodKit/X11Keys.h"

namespace torvik {

// The steps of the input method's start-up that decide something, apart from the program's main
// so they can be tested.
namespace StartUp {

// The connection name used when the configuration names none.
inline constexpr std::string_view kDefaultConnectionName = "Torvik_Mac_Connection";
// The program's configuration file, beside the program or in its resource folder.
inline constexpr std::string_view kConfigurationFileName = "TorvikIME.conf";

// The language code after the first "--lang", or none when there is no "--lang" or it is the
// last argument. `arguments` excludes the program name.
[[nodiscard]] std::optional<std::string> languageArgument(std::span<const std::string> arguments);

// Whether an argument equals `flag`.
[[nodiscard]] bool hasFlag(std::span<const std::string> arguments, std::string_view flag);

// The value of `key` in the configuration text ("key=value" lines, '#' comments, spaces around
// both ignored; the last line for a key wins); empty when absent.
[[nodiscard]] std::string configurationValue(std::string_view configuration, std::string_view key);

// "InputMethodConnectionName" from the configuration text; the default when absent or empty.
[[nodiscard]] std::string connectionName(std::string_view configuration);

// The companion app's program: "CompanionAppPath" from the configuration text when it is an
// absolute path, else "Zefra" in `programFolder` (the folder of the input method's program).
[[nodiscard]] std::filesystem::path companionAppPath(std::string_view configuration,
                                                     const std::filesystem::path& programFolder);

// The configuration file's text: the first of `places` that holds a readable file of at most
// 64 KiB; empty when none does.
[[nodiscard]] std::string readConfiguration(std::span<const std::filesystem::path> places);

}  // namespace StartUp

class MacSettings;

namespace StartUp {
// Which X modifier is Command: the setting "commandKey" ("super", the default, or "alt"; the
// other of the two is then Option).
[[nodiscard]] imk::ModifierMapping modifierMapping(const MacSettings& settings);
}  // namespace StartUp

// The hourly look for a due audit of the learned user memory, cut into chunks of at most 0.03 s
// of main-thread work one second apart, logging the total removed once a pass ends.
//
// Threads: main thread; its steps run on the main queue.
class UserMemoryAudit {
 public:
  // One chunk: the number of entries removed, or none when no pass was due; null when there is
  // no engine (then nothing more is scheduled).
  using AuditStep = std::function<std::optional<std::optional<int64_t>>()>;
  // The integer setting "memoryAuditCursor": 1 or more while a pass is part-way through.
  using Cursor = std::function<int64_t()>;

  UserMemoryAudit(AuditStep step, Cursor cursor);
  ~UserMemoryAudit();
  UserMemoryAudit(const UserMemoryAudit&) = delete;
  UserMemoryAudit& operator=(const UserMemoryAudit&) = delete;

  // Starts the first step after `delay` seconds, then a step every hour.
  void start(double delay = 20.0);

  // The process's audit over the engine host's engine and the shared settings.
  [[nodiscard]] static std::unique_ptr<UserMemoryAudit> forEngineHost();

 private:
  void step();

  AuditStep auditStep_;
  Cursor cursor_;
  int64_t removed_ = 0;
  std::vector<platform::WorkItem> work_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace torvik
