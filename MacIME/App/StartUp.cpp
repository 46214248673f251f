#include "MacIME/App/StartUp.h"

#include "Foundation/Logger.h"
#include "Foundation/RegularFile.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Text/Text.h"
#include "MacIME/MacServices/CompanionApp.h"
#include "MacIME/MacServices/KeyNames.h"
#include "MacIME/MacServices/MacEngine.h"
#include "MacIME/MacServices/MacEngineWorker.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacIME/MacServices/StoreStringSettings.h"

namespace torvik {
namespace StartUp {

std::optional<std::string> languageArgument(std::span<const std::string> arguments) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--lang") {
      if (i + 1 < arguments.size()) return arguments[i + 1];
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool hasFlag(std::span<const std::string> arguments, std::string_view flag) {
  for (const auto& argument : arguments) {
    if (argument == flag) return true;
  }
  return false;
}

std::string configurationValue(std::string_view configuration, std::string_view key) {
  std::string found;
  for (auto line : text::splitLines(configuration, false)) {
    line = text::trimWhitespace(line);
    if (line.empty() || line.front() == '#') continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (text::trimWhitespace(line.substr(0, equals)) != key) continue;
    found = std::string(text::trimWhitespace(line.substr(equals + 1)));
  }
  return found;
}

std::string connectionName(std::string_view configuration) {
  std::string found = configurationValue(configuration, "InputMethodConnectionName");
  return found.empty() ? std::string(kDefaultConnectionName) : found;
}

std::filesystem::path companionAppPath(std::string_view configuration,
                                       const std::filesystem::path& programFolder) {
  const std::filesystem::path configured = configurationValue(configuration, "CompanionAppPath");
  if (configured.is_absolute()) return configured;
  return programFolder / CompanionApp::kExecutableName;
}

std::string readConfiguration(std::span<const std::filesystem::path> places) {
  constexpr uint64_t kLimit = 64 * 1024;
  for (const auto& place : places) {
    if (auto bytes = platform::RegularFile::read(place, {.maxBytes = kLimit})) {
      return std::move(*bytes);
    }
  }
  return {};
}

imk::ModifierMapping modifierMapping(const MacSettings& settings) {
  if (KeyNames::commandIsAlt(settings.d())) {
    return {.optionMask = imk::X11::mod4Mask, .commandMask = imk::X11::mod1Mask};
  }
  return {};
}

}  // namespace StartUp

UserMemoryAudit::UserMemoryAudit(AuditStep step, Cursor cursor)
    : auditStep_(std::move(step)), cursor_(std::move(cursor)) {}

UserMemoryAudit::~UserMemoryAudit() {
  *alive_ = false;
  for (auto& item : work_) item.cancel();
}

void UserMemoryAudit::start(double delay) {
  auto& main = platform::mainQueue();
  work_.push_back(main.asyncAfter(delay, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    removed_ = 0;
    step();
    work_.push_back(platform::mainQueue().scheduleRepeating(3600, 3600, [this, alive] {
      if (!alive.expired()) step();
    }));
  }));
}

void UserMemoryAudit::step() {
  const auto outcome = auditStep_();
  if (!outcome) return;  // no engine: nothing more
  removed_ += outcome->value_or(0);
  if (cursor_() >= 1) {
    work_.push_back(
        platform::mainQueue().asyncAfter(1.0, [this, alive = std::weak_ptr<bool>(alive_)] {
          if (!alive.expired()) step();
        }));
    return;
  }
  if (removed_ >= 1) {
    macLog().info("记忆纠错：清掉 {} 条错记忆", platform::Public(removed_));
    removed_ = 0;
  }
}

std::unique_ptr<UserMemoryAudit> UserMemoryAudit::forEngineHost() {
  return std::make_unique<UserMemoryAudit>(
      []() -> std::optional<std::optional<int64_t>> {
        auto* engine = MacEngine::shared();  // waits for the worker
        if (!engine) return std::nullopt;
        StoreStringSettings settings(MacSettings::shared().store());
        return engine->auditUserMemoryIfDue(21600, 0.03, settings);
      },
      [] { return MacSettings::shared().d().integer("memoryAuditCursor"); });
}

}  // namespace torvik
