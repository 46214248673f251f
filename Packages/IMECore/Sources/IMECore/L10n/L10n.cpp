#include "IMECore/L10n/L10n.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "Foundation/Bundle.h"
#include "Foundation/Dispatch.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace L10n {
namespace {

namespace fs = std::filesystem;

using Observer = std::function<void(const std::string&)>;

struct State {
  std::mutex mutex;
  bool initialised = false;
  std::string language;
  std::string resolved;
  // Unset until first use asks the program's resource folder, or a caller sets it.
  std::optional<std::optional<fs::path>> resourceBundle;
  bool hasBundle = false;
  std::shared_ptr<const StringsTable> bundle;
  std::shared_ptr<const StringsTable> developmentTable;
  std::optional<std::vector<std::string>> preferredOverride;
  std::map<uint64_t, std::shared_ptr<const Observer>> observers;
  uint64_t nextHandle = 1;
  std::shared_ptr<const std::function<bool()>> pcKeys;
};

State& state() {
  // Never destroyed: texts may be looked up while other singletons shut down.
  static auto* instance = new State();
  return *instance;
}

bool isSupported(std::string_view code) {
  return std::ranges::any_of(supported, [&](const auto& row) { return row.code == code; });
}

std::vector<std::string> preferredLocked(const State& s) {
  if (s.preferredOverride) return *s.preferredOverride;
  return preferredLanguages(LocaleEnvironment{
      .language = std::getenv("LANGUAGE"),
      .lcAll = std::getenv("LC_ALL"),
      .lcMessages = std::getenv("LC_MESSAGES"),
      .lang = std::getenv("LANG"),
  });
}

std::shared_ptr<const StringsTable> tableIn(const fs::path& folder) {
  return StringsTable::open(folder / std::string(tableFileName));
}

void loadTablesLocked(State& s) {
  s.hasBundle = false;
  s.bundle.reset();
  s.developmentTable.reset();
  const auto& folder = s.resourceBundle ? *s.resourceBundle : std::nullopt;
  if (!folder) return;
  const fs::path lproj = *folder / (s.resolved + ".lproj");
  std::error_code error;
  s.hasBundle = fs::is_directory(lproj, error);
  if (s.hasBundle) {
    s.bundle = tableIn(lproj);
  } else {
    s.developmentTable = tableIn(*folder / (std::string(developmentLanguage) + ".lproj"));
  }
}

void initialiseLocked(State& s) {
  if (s.initialised) return;
  if (!s.resourceBundle) s.resourceBundle = platform::Bundle::resourceDirectory();
  s.resolved = resolveCode(s.language, preferredLocked(s));
  loadTablesLocked(s);
  s.initialised = true;
}

// Re-resolves; returns the new code when it changed.
std::optional<std::string> resolveLocked(State& s) {
  initialiseLocked(s);
  std::string code = resolveCode(s.language, preferredLocked(s));
  const bool changed = code != s.resolved;
  s.resolved = code;
  loadTablesLocked(s);
  if (!changed) return std::nullopt;
  return code;
}

void notify(const std::string& code) {
  auto deliver = [code] {
    std::vector<std::shared_ptr<const Observer>> observers;
    {
      State& s = state();
      const std::lock_guard lock(s.mutex);
      for (const auto& [handle, observer] : s.observers) observers.push_back(observer);
    }
    for (const auto& observer : observers) (*observer)(code);
  };
  if (platform::isMainThread()) {
    deliver();
  } else {
    platform::mainQueue().async(std::move(deliver));
  }
}

void changeLanguage(std::string code) {
  State& s = state();
  std::optional<std::string> changed;
  {
    const std::lock_guard lock(s.mutex);
    initialiseLocked(s);
    if (code == s.language) return;
    s.language = std::move(code);
    changed = resolveLocked(s);
  }
  if (changed) notify(*changed);
}

// "zh_TW.UTF-8@mod" → "zh-TW"; empty for the C and POSIX locales.
std::string bcp47(std::string_view posix) {
  posix = posix.substr(0, posix.find_first_of(".@"));
  if (posix.empty() || posix == "C" || posix == "POSIX") return {};
  std::string result(posix);
  std::ranges::replace(result, '_', '-');
  return result;
}

}  // namespace

std::string language() {
  State& s = state();
  const std::lock_guard lock(s.mutex);
  return s.language;
}

void setLanguage(std::string_view code) { changeLanguage(std::string(code)); }

void sync(std::optional<std::string_view> code) {
  changeLanguage(std::string(code.value_or(std::string_view())));
}

std::string resolved() {
  State& s = state();
  const std::lock_guard lock(s.mutex);
  initialiseLocked(s);
  return s.resolved;
}

std::string locale() { return resolved(); }

std::optional<fs::path> resourceBundle() {
  State& s = state();
  const std::lock_guard lock(s.mutex);
  initialiseLocked(s);
  return *s.resourceBundle;
}

void setResourceBundle(std::optional<fs::path> folder) {
  State& s = state();
  std::optional<std::string> changed;
  {
    const std::lock_guard lock(s.mutex);
    s.resourceBundle = std::move(folder);
    changed = resolveLocked(s);
  }
  if (changed) notify(*changed);
}

bool hasBundle() {
  State& s = state();
  const std::lock_guard lock(s.mutex);
  initialiseLocked(s);
  return s.hasBundle;
}

std::shared_ptr<const StringsTable> bundle() {
  State& s = state();
  const std::lock_guard lock(s.mutex);
  initialiseLocked(s);
  return s.bundle;
}

std::string resolveCode(std::string_view code) {
  if (isSupported(code)) return std::string(code);
  return resolveCode(code, preferredLanguages());
}

std::string resolveCode(std::string_view code, std::span<const std::string> preferredLanguages) {
  if (isSupported(code)) return std::string(code);
  for (const std::string& preferred : preferredLanguages) {
    const std::string lower = text::asciiLowercased(preferred);
    if (lower.starts_with("zh")) {
      const bool traditional = lower.find("hant") != std::string::npos || lower.ends_with("-tw") ||
                               lower.ends_with("-hk") || lower.ends_with("-mo");
      return traditional ? "zh-Hant" : "zh-Hans";
    }
    for (const std::string_view candidate : {"en", "ja", "ko", "es", "fr"}) {
      if (lower == candidate || (lower.starts_with(candidate) && lower.size() > candidate.size() &&
                                 lower[candidate.size()] == '-')) {
        return std::string(candidate);
      }
    }
  }
  return "en";
}

std::vector<std::string> preferredLanguages(const LocaleEnvironment& environment) {
  const char* messages = nullptr;
  for (const char* value : {environment.lcAll, environment.lcMessages, environment.lang}) {
    if (value != nullptr && *value != '\0') {
      messages = value;
      break;
    }
  }
  const std::string messagesLanguage = messages ? bcp47(messages) : std::string();
  std::vector<std::string> result;
  // As with gettext, LANGUAGE counts only when a real locale is set for messages.
  if (environment.language != nullptr && !messagesLanguage.empty()) {
    for (const std::string_view entry : text::split(environment.language, ':', false)) {
      if (std::string code = bcp47(entry); !code.empty()) result.push_back(std::move(code));
    }
  }
  if (!messagesLanguage.empty()) result.push_back(messagesLanguage);
  return result;
}

std::vector<std::string> preferredLanguages() {
  State& s = state();
  const std::lock_guard lock(s.mutex);
  return preferredLocked(s);
}

void setPreferredLanguagesForTesting(std::optional<std::vector<std::string>> languages) {
  State& s = state();
  const std::lock_guard lock(s.mutex);
  s.preferredOverride = std::move(languages);
}

uint64_t addObserver(std::function<void(const std::string& code)> observer) {
  State& s = state();
  const std::lock_guard lock(s.mutex);
  const uint64_t handle = s.nextHandle++;
  s.observers.emplace(handle, std::make_shared<const Observer>(std::move(observer)));
  return handle;
}

void removeObserver(uint64_t handle) {
  State& s = state();
  const std::lock_guard lock(s.mutex);
  s.observers.erase(handle);
}

void resetForTesting() {
  State& s = state();
  const std::lock_guard lock(s.mutex);
  s.initialised = false;
  s.language.clear();
  s.resolved.clear();
  s.resourceBundle.reset();
  s.hasBundle = false;
  s.bundle.reset();
  s.developmentTable.reset();
  s.preferredOverride.reset();
  s.observers.clear();
  s.pcKeys = nullptr;
}

void setPcKeyNames(std::function<bool()> commandIsAlt) {
  State& s = state();
  const std::lock_guard lock(s.mutex);
  s.pcKeys = commandIsAlt ? std::make_shared<const std::function<bool()>>(std::move(commandIsAlt))
                          : nullptr;
}

namespace {

enum class KeySymbol { control, option, command, shift, backspace };

// The symbol at the front of `text`, if any, with its length in bytes.
std::optional<std::pair<KeySymbol, size_t>> keySymbolAt(std::string_view text) {
  static constexpr std::pair<std::string_view, KeySymbol> kSymbols[] = {
      {"\u2303", KeySymbol::control}, {"\u2325", KeySymbol::option},
      {"\u2318", KeySymbol::command}, {"\u21E7", KeySymbol::shift},
      {"\u232B", KeySymbol::backspace}};
  for (const auto& [symbol, key] : kSymbols) {
    if (text.starts_with(symbol)) return std::pair{key, symbol.size()};
  }
  return std::nullopt;
}

}  // namespace

std::string pcKeyNames(std::string_view text, bool commandIsAlt) {
  // Every symbol is three bytes beginning 0xE2; texts without one are the common case.
  if (text.find('\xE2') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  size_t i = 0;
  while (i < text.size()) {
    if (!keySymbolAt(text.substr(i))) {
      out += text[i++];
      continue;
    }
    bool control = false, option = false, command = false, shift = false, backspace = false;
    while (const auto symbol = keySymbolAt(text.substr(i))) {
      switch (symbol->first) {
        case KeySymbol::control: control = true; break;
        case KeySymbol::option: option = true; break;
        case KeySymbol::command: command = true; break;
        case KeySymbol::shift: shift = true; break;
        case KeySymbol::backspace: backspace = true; break;
      }
      i += symbol->second;
    }
    // Command with C, V, X, A or Z alone is the Mac's copy, paste, cut, select all and undo,
    // which a PC desktop does with Control whatever key is Command.
    const bool editChord = command && !control && !option && !shift && !backspace &&
                           i < text.size() &&
                           std::string_view("CVXAZ").find(text[i]) != std::string_view::npos;
    if (editChord) {
      command = false;
      control = true;
    }
    std::vector<std::string_view> parts;
    if (control) parts.emplace_back("Ctrl");
    // Alt before Super, whichever of them is Command.
    if (commandIsAlt ? command : option) parts.emplace_back("Alt");
    if (commandIsAlt ? option : command) parts.emplace_back("Super");
    if (shift) parts.emplace_back("Shift");
    if (backspace) {
      parts.emplace_back("Backspace");
    } else if (i < text.size() && text[i] > ' ' && text[i] < 0x7F && text[i] != '%') {
      parts.push_back(text.substr(i++, 1));
    }
    for (size_t p = 0; p < parts.size(); ++p) {
      if (p > 0) out += '+';
      out += parts[p];
    }
  }
  return out;
}

namespace {

using PcKeys = std::shared_ptr<const std::function<bool()>>;

// The text as the program shows it: key symbols renamed where a program asked for it.
std::string withKeyNames(std::string text, const PcKeys& pcKeys) {
  if (!pcKeys || text.find('\xE2') == std::string::npos) return text;
  return pcKeyNames(text, (*pcKeys)());
}

}  // namespace

}  // namespace L10n

namespace detail {

std::string localize(std::string_view source, std::span<const LocalizedArgument> arguments) {
  std::shared_ptr<const StringsTable> table;
  L10n::PcKeys pcKeys;
  {
    L10n::State& s = L10n::state();
    const std::lock_guard lock(s.mutex);
    L10n::initialiseLocked(s);
    table = s.hasBundle ? s.bundle : s.developmentTable;
    pcKeys = s.pcKeys;
  }
  const std::string* translation = table ? table->find(source) : nullptr;
  // Keys are renamed in the table's text alone: what the arguments bring is the user's.
  return formatPlaceholders(
      L10n::withKeyNames(std::string(translation ? std::string_view(*translation) : source),
                         pcKeys),
      arguments);
}

}  // namespace detail

std::string LS(std::string_view key) {
  if (key.empty()) return {};
  std::shared_ptr<const StringsTable> table;
  L10n::PcKeys pcKeys;
  {
    L10n::State& s = L10n::state();
    const std::lock_guard lock(s.mutex);
    L10n::initialiseLocked(s);
    table = s.bundle;
    pcKeys = s.pcKeys;
  }
  const std::string* translation = table ? table->find(key) : nullptr;
  return L10n::withKeyNames(translation ? *translation : std::string(key), pcKeys);
}

}  // namespace torvik
