#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fcitx {
class Action;
class InputContext;
class Menu;
class UserInterfaceManager;
}  // namespace fcitx

namespace torvik::fcitx5 {

// One item of the input method's menu as the server sends it: the menu flattened depth first,
// every item after its parent; an empty `parentId` is the top level.
struct MenuEntry {
  static constexpr uint32_t kSeparator = 1;
  static constexpr uint32_t kEnabled = 2;  // shown enabled
  static constexpr uint32_t kChecked = 4;
  static constexpr uint32_t kChoosable = 8;  // choosing it runs the item's action

  std::string id;
  std::string parentId;
  std::string title;
  uint32_t flags = 0;

  friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

// The input method's menu as fcitx5 actions, for the status area of an input context (which
// fcitx5's user interfaces show: the tray menu, the KDE panel): the top-level items go into the
// status area in order, an item with children opens a fcitx5 menu of them, a separator is a
// separator action, a checked item is a checked action. Every action is registered with the
// user-interface manager, as the user interfaces show only registered actions.
//
// The mapping decides nothing: choosing an action whose item is choosable hands the item's id
// to `activate`, and choosing any other item (a heading, a hint, a submenu) does nothing.
// fcitx5's actions have no disabled state, so a disabled item shows like an enabled one that
// does nothing. An item whose parent does not come before it, or whose parent is a separator,
// is left out with what hangs from it.
//
// Threads: fcitx5's main thread. `ui` outlives the menu. Actions destroyed by a rebuild or with
// the menu leave every status area and menu that held them, and their registration.
class StatusMenu {
 public:
  using Activate = std::function<void(fcitx::InputContext* ic, const std::string& itemId)>;

  StatusMenu(fcitx::UserInterfaceManager& ui, Activate activate);
  ~StatusMenu();
  StatusMenu(const StatusMenu&) = delete;
  StatusMenu& operator=(const StatusMenu&) = delete;

  // Builds the actions for `entries` in place of the current ones. When the entries equal the
  // current ones nothing is rebuilt (the actions and their ids stay) and the answer is false.
  bool set(std::vector<MenuEntry> entries);
  [[nodiscard]] const std::vector<MenuEntry>& entries() const { return entries_; }

  // Makes the input-method group of `ic`'s status area hold the top-level actions, in order, in
  // place of what it held; the other groups are left alone. Asks fcitx5 to show the change.
  void show(fcitx::InputContext& ic) const;

 private:
  class ItemAction;

  fcitx::UserInterfaceManager& ui_;
  Activate activate_;
  std::vector<MenuEntry> entries_;
  // Submenus before the actions: an action is destroyed before the menu it opens.
  std::vector<std::unique_ptr<fcitx::Menu>> menus_;
  std::vector<std::unique_ptr<ItemAction>> actions_;
  std::vector<fcitx::Action*> topLevel_;
};

}  // namespace torvik::fcitx5
