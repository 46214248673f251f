#include "MacIME/MacServices/MacSettings.h"

#include "MacShared/Settings/SharedDefaults.h"

#include <algorithm>
#include <cmath>
#include <variant>

namespace torvik {

using platform::SettingValue;

const platform::Logger& macLog() {
  static const platform::Logger logger("ime");
  return logger;
}

const std::vector<std::pair<std::string, SettingValue>>& MacSettings::defaults() {
  static const std::vector<std::pair<std::string, SettingValue>> table = [] {
    std::vector<std::pair<std::string, SettingValue>> all = {SharedDefaults::englishFontLevel()};
    const auto& shared = SharedDefaults::values();
    all.insert(all.end(), shared.begin(), shared.end());
    // Older reply switches only the input method still reads.
    all.insert(all.end(), {{"replyScreenContext", true},
                           {"replyFastModel", false},
                           {"replyContextImage", false}});
    return all;
  }();
  return table;
}

MacSettings::MacSettings(std::shared_ptr<platform::SettingsStore> store)
    : store_(std::move(store)) {
  const auto& table = defaults();
  store_->registerDefaults({table.front()});
  store_->registerDefaults({table.begin() + 1, table.end()});
}

MacSettings& MacSettings::shared() {
  // Never destroyed: other singletons may still read settings while the process exits.
  static auto* instance = new MacSettings(platform::SettingsStore::shared(kSuiteName));
  return *instance;
}

ReplyContextMode MacSettings::replyContextMode() const {
  if (const auto stored = store_->object("replyContextMode")) {
    std::optional<int64_t> raw;
    if (const auto* number = std::get_if<int64_t>(&*stored)) {
      raw = *number;
    } else if (const auto* real = std::get_if<double>(&*stored);
               real && std::isfinite(*real) && *real == std::trunc(*real) && std::fabs(*real) < 8) {
      raw = static_cast<int64_t>(*real);
    }
    if (raw && *raw >= 0 && *raw <= 2) return static_cast<ReplyContextMode>(*raw);
  }
  if (store_->object("replyScreenContext")) {
    return store_->boolean("replyScreenContext") ? ReplyContextMode::image : ReplyContextMode::off;
  }
  return ReplyContextMode::image;
}

bool MacSettings::setReplyLanguage(std::string_view rawValue) {
  if (std::ranges::find(kReplyLanguages, rawValue) == std::end(kReplyLanguages)) return false;
  return store_->setString("replyLanguage", rawValue).has_value();
}

int64_t MacSettings::sentenceTranslationMaxChars() const {
  const int64_t value = store_->integer("sentenceTranslationMaxChars");
  return value < 1 ? 0 : value;
}

}  // namespace torvik
