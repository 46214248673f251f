#include "MacIME/InputController/InputMode.h"

#include "Foundation/SettingsStore.h"
#include "IMECore/InputSession/InputSession.h"
#include "IMECore/L10n/L10n.h"

namespace torvik {
namespace {

constexpr std::string_view kShuangpinPrefix = "shuangpin.";

InputSession::Layout layoutOf(const InputMode& mode) {
  return mode.kind == InputMode::Kind::nineKey ? InputSession::Layout::pinyin9
                                               : InputSession::Layout::pinyin26;
}

}  // namespace

std::vector<InputMode> InputMode::all() {
  std::vector<InputMode> modes{fullPinyin()};
  for (const auto& scheme : ShuangpinScheme::allCases()) modes.push_back(shuangpin(scheme));
  modes.push_back(nineKey());
  modes.push_back(wubi());
  return modes;
}

std::string InputMode::rawValue() const {
  switch (kind) {
    case Kind::fullPinyin:
      return "pinyin";
    case Kind::shuangpin:
      return std::string(kShuangpinPrefix) +
             std::string(scheme ? scheme->rawValue() : std::string_view());
    case Kind::nineKey:
      return std::string(InputSession::layoutRawValue(InputSession::Layout::pinyin9));
    case Kind::wubi:
      return "wubi";
  }
  return {};
}

std::optional<InputMode> InputMode::fromRawValue(std::string_view raw) {
  for (const auto& mode : all()) {
    if (mode.rawValue() == raw) return mode;
  }
  return std::nullopt;
}

std::string InputMode::title() const {
  switch (kind) {
    case Kind::fullPinyin:
      return L("全拼");
    case Kind::shuangpin:
      return scheme ? L(scheme->title()) : std::string();
    case Kind::nineKey:
      return L("九键");
    case Kind::wubi:
      return L("五笔86");
  }
  return {};
}

InputMode InputMode::stored(const platform::SettingsStore& settings) {
  if (settings.boolean(kWubiKey)) return wubi();
  const auto layout = settings.string(kLayoutKey);
  if (layout && InputSession::layoutFromRawValue(*layout) == InputSession::Layout::pinyin9) {
    return nineKey();
  }
  if (const auto raw = settings.string(kSchemeKey)) {
    if (const auto scheme = ShuangpinScheme::fromRawValue(*raw)) return shuangpin(*scheme);
  }
  return fullPinyin();
}

void InputMode::store(platform::SettingsStore& settings) const {
  settings.setBool(kWubiKey, kind == Kind::wubi);
  settings.setString(kLayoutKey, InputSession::layoutRawValue(layoutOf(*this)));
  settings.setString(kSchemeKey,
                     kind == Kind::shuangpin && scheme ? scheme->rawValue() : std::string_view());
}

bool InputMode::applyTo(InputSession& session) const {
  if (of(session) == *this) return false;
  session.setWubi(kind == Kind::wubi);
  session.setLayout(layoutOf(*this));
  session.setShuangpin(kind == Kind::shuangpin ? scheme : std::nullopt);
  session.reset();
  return true;
}

InputMode InputMode::of(const InputSession& session) {
  if (session.wubi()) return wubi();
  if (session.layout() == InputSession::Layout::pinyin9) return nineKey();
  if (session.shuangpin()) return shuangpin(*session.shuangpin());
  return fullPinyin();
}

}  // namespace torvik
