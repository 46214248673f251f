#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Foundation/Logger.h"
#include "Foundation/SettingsStore.h"

namespace torvik {

// How the AI reply feature reads the chat window for context; stored by raw value under
// "replyContextMode".
enum class ReplyContextMode : int64_t { off = 0, text = 1, image = 2 };

// The input method's logger (area "ime"). Made on first use and kept until exit; safe from any
// thread.
[[nodiscard]] const platform::Logger& macLog();

// The input method's handle on the settings suite it shares with the companion app.
//
// Making one registers the input method's defaults in its store: "englishFontLevel" first, alone,
// then the other 24 in one call (kDefaults holds all 25 in that order). Registered defaults stay
// in this process. Everything else is read and written by key through d(), at the moment of use,
// so a change written by the companion app is seen by the next read.
//
// Thread-safe, as the store is.
class MacSettings {
 public:
  // The suite both programs open.
  static constexpr std::string_view kSuiteName = "com.brovant.inputmethod.torvik";
  // The reply-language raw values setReplyLanguage() accepts.
  static constexpr std::string_view kReplyLanguages[] = {"auto", "zh", "en", "ja",
                                                         "ko",   "fr", "es", "de"};

  // The registered defaults, in registration order.
  [[nodiscard]] static const std::vector<std::pair<std::string, platform::SettingValue>>&
  defaults();

  // A handle on `store` (never null), registering the defaults in it. For the process, use
  // shared(); tests give a store in a temporary folder.
  explicit MacSettings(std::shared_ptr<platform::SettingsStore> store);

  // The process's instance over SettingsStore::shared(kSuiteName), made on first use (from any
  // thread, once) and kept until exit.
  [[nodiscard]] static MacSettings& shared();

  // The store, for direct reads and writes by key. Lives as long as this object.
  [[nodiscard]] platform::SettingsStore& d() const { return *store_; }
  [[nodiscard]] const std::shared_ptr<platform::SettingsStore>& store() const { return store_; }

  // "replyContextMode" when it holds an integer from 0 to 2 (an integral double counts; booleans
  // and texts do not); else, when "replyScreenContext" holds any value, image if it reads as true
  // and off if not; else image. `text` never comes from the older key.
  [[nodiscard]] ReplyContextMode replyContextMode() const;

  // Stores `rawValue` under "replyLanguage" when it is one of kReplyLanguages. Returns false,
  // storing nothing, for any other value or when the write fails (logged by the store).
  bool setReplyLanguage(std::string_view rawValue);

  // "sentenceTranslationMaxChars", or 0 when it is below 1.
  [[nodiscard]] int64_t sentenceTranslationMaxChars() const;

 private:
  std::shared_ptr<platform::SettingsStore> store_;
};

}  // namespace torvik
