#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "IMECore/L10n/StringsTable.h"

namespace torvik {

// The interface language and its string tables, process-wide.
//
// Interface texts are written in the code as their Simplified Chinese source text, which is also
// their key in the string table "<code>.lproj/Localizable.strings" of each interface language in
// the resource folder. The language in force (`resolved`) is the user's choice when it is one of
// the seven supported codes, else the first match among the preferred languages of the
// environment (LANGUAGE, then LC_ALL / LC_MESSAGES / LANG), else "en".
//
// Every function is safe to call from any thread; the state is guarded by one lock. Observers are
// called on the main thread (at once when the change happens there, else through the main queue).
namespace L10n {

// The settings key that holds the user's choice.
inline constexpr std::string_view settingsKey = "uiLanguage";
// The name of the change event, for bridges that forward it.
inline constexpr std::string_view didChange = "ZefraL10nDidChange";
// The source language of the tables, also the table used when the language in force has none.
inline constexpr std::string_view developmentLanguage = "zh-Hans";
// The file name of the table inside each "<code>.lproj" folder.
inline constexpr std::string_view tableFileName = "Localizable.strings";

struct SupportedLanguage {
  std::string_view code;
  std::string_view name;  // in the language itself
};

// The interface languages the user can choose, in menu order.
inline constexpr std::array<SupportedLanguage, 7> supported{{
    {"zh-Hans", "简体中文"},
    {"zh-Hant", "繁體中文"},
    {"en", "English"},
    {"ja", "日本語"},
    {"ko", "한국어"},
    {"es", "Español"},
    {"fr", "Français"},
}};

// The user's chosen code; empty means follow the environment. Starts empty.
[[nodiscard]] std::string language();
// Sets the chosen code; a different value re-resolves, as sync() does.
void setLanguage(std::string_view code);
// sync(code): the absent code counts as empty; when it equals language(), nothing happens; else
// language() becomes it and the language is resolved again: the table is reloaded always, and the
// observers are told only when the resolved code changed.
void sync(std::optional<std::string_view> code);

// The interface language in force: always one of the seven codes. On first use, resolveCode("").
[[nodiscard]] std::string resolved();
// An ICU / BCP 47 locale identifier for resolved().
[[nodiscard]] std::string locale();

// The folder holding the "<code>.lproj" folders; on first use the program's resource folder
// (platform Bundle), which may be none. Setting it re-resolves and reloads the tables.
[[nodiscard]] std::optional<std::filesystem::path> resourceBundle();
void setResourceBundle(std::optional<std::filesystem::path> folder);

// Whether the "<resolved>.lproj" folder exists, and its table (null when the folder is missing or
// its table cannot be read; an unreadable table is logged).
[[nodiscard]] bool hasBundle();
[[nodiscard]] std::shared_ptr<const StringsTable> bundle();

// One of the seven codes for `code`: the code itself when it is one of them exactly (case
// matters), else the first preferred language that maps to one ("zh…" → "zh-Hant" when it contains
// "hant" or ends with "-tw", "-hk" or "-mo", else "zh-Hans"; "en", "ja", "ko", "es", "fr" alone or
// followed by "-"), else "en". Comparison on the lower-cased preferred language.
[[nodiscard]] std::string resolveCode(std::string_view code);
[[nodiscard]] std::string resolveCode(std::string_view code,
                                      std::span<const std::string> preferredLanguages);

// The locale variables that give the preferred languages; null: unset.
struct LocaleEnvironment {
  const char* language = nullptr;    // LANGUAGE: a colon-separated list
  const char* lcAll = nullptr;       // LC_ALL
  const char* lcMessages = nullptr;  // LC_MESSAGES
  const char* lang = nullptr;        // LANG
};
// The preferred languages those variables give, in BCP 47 form ("zh_TW.UTF-8" → "zh-TW"): the
// entries of LANGUAGE, then the locale in force for messages (the first non-empty of LC_ALL,
// LC_MESSAGES, LANG). The "C" and "POSIX" locales name no language, and as with gettext they
// switch LANGUAGE off.
[[nodiscard]] std::vector<std::string> preferredLanguages(const LocaleEnvironment& environment);
// The preferred languages of this process, read from its environment on each call unless a test
// has replaced them.
[[nodiscard]] std::vector<std::string> preferredLanguages();
// Replaces the process's preferred languages (none: back to the environment). For tests.
void setPreferredLanguagesForTesting(std::optional<std::vector<std::string>> languages);

// Calls `observer` with the new resolved code each time it changes, until removeObserver(). The
// observer must not call addObserver/removeObserver. Returns the handle.
uint64_t addObserver(std::function<void(const std::string& code)> observer);
void removeObserver(uint64_t handle);

// The tables name keys by the symbols printed on a Mac keyboard (⌃ ⌥ ⌘ ⇧ ⌫). On a PC keyboard
// these mean nothing, so a program there installs this: every text made afterwards names the keys
// as the desktop writes them ("⌃⇧T" becomes "Ctrl+Shift+T", a lone "⌘" the Command key's name),
// with Command on Super, or on Alt when `commandIsAlt` answers true (Option then being the
// other of the two); but Command with C, V, X, A or Z alone, the Mac's editing chords, is
// Control ("⌘V" becomes "Ctrl+V"), as a PC desktop copies and pastes. `commandIsAlt` is asked each
// time a text with a symbol is made, so a changed setting shows in the next text; it may be called
// on any thread that makes texts. Null: the symbols stay.
void setPcKeyNames(std::function<bool()> commandIsAlt);
// The rewriting on its own: each run of key symbols, with the one ASCII character right after it
// (the key they modify) when there is one, as a chord "Ctrl+Alt+Super+Shift+KEY" in that order.
[[nodiscard]] std::string pcKeyNames(std::string_view text, bool commandIsAlt);

// Back to the state before first use (empty choice, resource folder unknown, no observers, the
// environment's preferred languages, key symbols kept). For tests.
void resetForTesting();

}  // namespace L10n

namespace detail {
template <typename T>
LocalizedArgument localizedArgument(const T& value) {
  if constexpr (std::same_as<T, bool>) {
    static_assert(!std::same_as<T, bool>, "interface texts take numbers and texts, not booleans");
  } else if constexpr (std::integral<T>) {
    return LocalizedArgument(static_cast<int64_t>(value));
  } else {
    return LocalizedArgument(std::string(std::string_view(value)));
  }
}
[[nodiscard]] std::string localize(std::string_view source,
                                   std::span<const LocalizedArgument> arguments);
}  // namespace detail

// The interface text whose source text is `source`, in the interface language in force, with the
// arguments inserted at its placeholders ("%lld", "%d": integers; "%@": texts) in order. A text
// missing from the table yields the source text with the arguments inserted. Without a table for
// the language in force, the development-language table is used.
template <typename... Args>
[[nodiscard]] std::string L(std::string_view source, const Args&... arguments) {
  const std::array<LocalizedArgument, sizeof...(Args)> values{
      detail::localizedArgument(arguments)...};
  return detail::localize(source, values);
}

// The translation of a key computed at run time (a stored label, a candidate's note), or the key
// itself when it is empty, when the language in force has no table, or when the table lacks it.
// No placeholders are filled.
[[nodiscard]] std::string LS(std::string_view key);

}  // namespace torvik
