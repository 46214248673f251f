#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Languages/LangCode.h"

namespace torvik {

// The user's own language and the language being learned. It decides the language of candidate
// glosses, the default translation direction, the offline gloss packs needed and the first
// choices of the translate-language menu. A plain value: every member is a pure function, callable
// from any thread. Stored in the shared settings as two raw values under nativeKey and
// learningKey.
struct LearningPair {
  LangCode native = LangCode::zh;
  LangCode learning = LangCode::en;

  static constexpr std::string_view nativeKey = "nativeLanguage";
  static constexpr std::string_view learningKey = "learningLanguage";
  // Raw value of the translation target the user chose, if any.
  static constexpr std::string_view translateTargetKey = "translateTarget";
  // Comma-separated raw values of recently chosen targets, most recent first, at most 6.
  static constexpr std::string_view translateRecentKey = "translateRecent";
  static constexpr int64_t kMaxTranslateRecent = 6;

  // (zh, en).
  [[nodiscard]] static constexpr LearningPair defaultPair() { return {}; }

  // The language of candidate glosses: `learning` for a Chinese speaker, else `native`.
  [[nodiscard]] LangCode glossLang() const;
  // Translation target for a text in `source` (nothing when unknown): `learning` for the native
  // language or an unknown one, else `native`.
  [[nodiscard]] LangCode targetForSource(std::optional<LangCode> source) const;
  // As above, but a text in the native language (or unknown) goes to `overrideTarget` when set.
  [[nodiscard]] LangCode targetForSource(std::optional<LangCode> source,
                                         std::optional<LangCode> overrideTarget) const;
  // The user's stored translation target, or nothing when `stored` is absent, names no language,
  // or names `native` or `learning` (translation then follows the pair).
  [[nodiscard]] std::optional<LangCode> translateOverride(
      std::optional<std::string_view> stored) const;
  // The first `count` targets of the translate-language menu: the recent ones (stored string, may
  // be absent), then `learning`, then en, ja, ko, es, fr, zh; never `native`, never twice.
  [[nodiscard]] std::vector<LangCode> translateOptions(std::optional<std::string_view> recent,
                                                       int64_t count) const;
  // Every language except `native`, in catalogue order.
  [[nodiscard]] std::vector<LangCode> translateSearchPool() const;
  // The string to store under translateRecentKey after the user chose `chosen`: `chosen` first
  // (unless it is `learning`, which is dropped instead), then the earlier valid entries, at most 6.
  [[nodiscard]] std::string recordTranslateRecent(LangCode chosen,
                                                  std::optional<std::string_view> recent) const;
  // Names of the offline gloss packs this pair needs, such as "gloss-zh-ja"; may be empty.
  [[nodiscard]] std::vector<std::string> requiredPacks() const;
  // Whether the pair has its offline glosses with the packs in `installed`. The default pair
  // needs none; a pair without Chinese has none.
  [[nodiscard]] bool hasOfflinePack(const std::set<std::string, std::less<>>& installed) const;

  // The pair to use given the stored codes (absent when unset), the interface language in force
  // and whether this is a fresh installation. Anything invalid gives the default pair.
  [[nodiscard]] static LearningPair resolve(std::optional<std::string_view> nativeCode,
                                            std::optional<std::string_view> learningCode,
                                            std::string_view uiLanguage, bool freshInstall);

  // A copy with `native` (or `learning`) set to `code`; should the two then coincide, the other
  // field moves to en (when `code` is zh) or zh, so a pair never holds one language twice.
  [[nodiscard]] LearningPair withNative(LangCode code) const;
  [[nodiscard]] LearningPair withLearning(LangCode code) const;

  // JSON object {"native": raw, "learning": raw}.
  [[nodiscard]] std::string encoded() const;
  // Reads encoded(); both keys are required and must hold raw values. Nothing on any error.
  [[nodiscard]] static std::optional<LearningPair> decode(std::string_view json);

  friend bool operator==(const LearningPair&, const LearningPair&) = default;
};

}  // namespace torvik
