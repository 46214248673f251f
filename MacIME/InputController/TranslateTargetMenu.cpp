#include "MacIME/InputController/TranslateTargetMenu.h"

#include <algorithm>

#include "Foundation/SettingsStore.h"
#include "IMECore/L10n/L10n.h"

namespace torvik::TranslateTargetMenu {
namespace {

using imk::MenuItem;

std::optional<std::string_view> view(const std::optional<std::string>& value) {
  return value ? std::optional<std::string_view>(*value) : std::nullopt;
}

MenuItem choice(LangCode language, LangCode current) {
  MenuItem item;
  item.id = std::string(kPickAction) + "." + std::string(language.rawValue());
  item.title = language.displayName();
  item.action = std::string(kPickAction);
  item.representedObject = std::string(language.rawValue());
  item.checked = language == current;
  return item;
}

}  // namespace

std::vector<MenuItem> build(const LearningPair& pair, const std::optional<std::string>& target,
                            const std::optional<std::string>& recent) {
  const auto explicitTarget = pair.translateOverride(view(target));
  const LangCode current = explicitTarget.value_or(pair.learning);
  std::vector<MenuItem> items;
  MenuItem heading;
  heading.id = "translateTargetHeading";
  heading.title = L("译成");
  heading.enabled = false;
  items.push_back(std::move(heading));

  const auto first = pair.translateOptions(view(recent), kFirstOptions);
  for (const auto& language : first) items.push_back(choice(language, current));

  MenuItem more;
  more.id = "translateTargetMore";
  more.title = L("更多语言");
  for (const auto& language : pair.translateSearchPool()) {
    if (std::find(first.begin(), first.end(), language) == first.end()) {
      more.submenu.push_back(choice(language, current));
    }
  }
  if (!more.submenu.empty()) items.push_back(std::move(more));

  if (explicitTarget) {
    items.push_back(MenuItem::makeSeparator("translateTargetSeparator"));
    MenuItem follow;
    follow.id = std::string(kPickAction) + ".";
    follow.title = L("跟随") + " · " + pair.learning.displayName();
    follow.action = std::string(kPickAction);
    follow.representedObject = "";
    items.push_back(std::move(follow));
  }
  return items;
}

std::string pick(const MenuItem& item, const LearningPair& pair,
                 platform::SettingsStore& settings) {
  std::string stored;
  const auto language =
      item.representedObject ? LangCode::fromRawValue(*item.representedObject) : std::nullopt;
  if (language) {
    const auto recent = settings.string(LearningPair::translateRecentKey);
    settings.setString(LearningPair::translateRecentKey,
                       pair.recordTranslateRecent(*language, view(recent)));
    if (*language != pair.learning) stored = std::string(language->rawValue());
  }
  settings.setString(LearningPair::translateTargetKey, stored);
  const auto now = pair.translateOverride(stored);
  return now ? "tr.target." + std::string(now->rawValue()) : std::string("tr.target.follow");
}

}  // namespace torvik::TranslateTargetMenu
