#include "Frontend/fcitx5/StatusMenu.h"

#include <fcitx/action.h>
#include <fcitx/inputcontext.h>
#include <fcitx/menu.h>
#include <fcitx/statusarea.h>
#include <fcitx/userinterface.h>
#include <fcitx/userinterfacemanager.h>

#include <functional>
#include <map>

namespace torvik::fcitx5 {

class StatusMenu::ItemAction final : public fcitx::Action {
 public:
  ItemAction(const MenuEntry& entry, const Activate& activate)
      : entry_(entry), activate_(activate) {
    setSeparator((entry.flags & MenuEntry::kSeparator) != 0);
    setCheckable((entry.flags & MenuEntry::kChecked) != 0);
  }

  std::string shortText(fcitx::InputContext*) const override { return entry_.title; }
  std::string icon(fcitx::InputContext*) const override { return {}; }
  bool isChecked(fcitx::InputContext*) const override {
    return (entry_.flags & MenuEntry::kChecked) != 0;
  }
  void activate(fcitx::InputContext* ic) override {
    if ((entry_.flags & MenuEntry::kChoosable) && !(entry_.flags & MenuEntry::kSeparator)) {
      activate_(ic, entry_.id);
    }
  }

 private:
  const MenuEntry entry_;
  const Activate& activate_;
};

StatusMenu::StatusMenu(fcitx::UserInterfaceManager& ui, Activate activate)
    : ui_(ui), activate_(std::move(activate)) {}

StatusMenu::~StatusMenu() = default;

bool StatusMenu::set(std::vector<MenuEntry> entries) {
  if (entries == entries_) return false;
  topLevel_.clear();
  actions_.clear();
  menus_.clear();
  entries_ = std::move(entries);

  // The actions made so far, by item id (the first of an id), and the menus they open.
  std::map<std::string, ItemAction*, std::less<>> byId;
  std::map<ItemAction*, fcitx::Menu*> menus;
  for (const auto& entry : entries_) {
    fcitx::Menu* parentMenu = nullptr;
    if (!entry.parentId.empty()) {
      auto parent = byId.find(entry.parentId);
      if (parent == byId.end() || parent->second->isSeparator()) continue;
      auto& menu = menus[parent->second];
      if (!menu) {
        menu = menus_.emplace_back(std::make_unique<fcitx::Menu>()).get();
        parent->second->setMenu(menu);
      }
      parentMenu = menu;
    }
    auto* action = actions_.emplace_back(std::make_unique<ItemAction>(entry, activate_)).get();
    ui_.registerAction(action);
    byId.emplace(entry.id, action);
    if (parentMenu) {
      parentMenu->addAction(action);
    } else {
      topLevel_.push_back(action);
    }
  }
  return true;
}

void StatusMenu::show(fcitx::InputContext& ic) const {
  auto& area = ic.statusArea();
  area.clearGroup(fcitx::StatusGroup::InputMethod);
  for (auto* action : topLevel_) area.addAction(fcitx::StatusGroup::InputMethod, action);
  ic.updateUserInterface(fcitx::UserInterfaceComponent::StatusArea);
}

}  // namespace torvik::fcitx5
