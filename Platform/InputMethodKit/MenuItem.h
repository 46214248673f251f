#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvik::imk {

// One item of an input method's menu, as a presenter (a tray menu, the frontend's status area)
// shows it and hands it back when the user chooses it. A plain value; a menu is a list of them.
//
// An item is shown disabled when `enabled` is false, and also when it has neither an action nor
// a submenu (a heading, a hint); only enabled items with an action can be chosen.
struct MenuItem {
  // Unique within one menu, submenus included; what a presenter sends back to choose the item.
  std::string id{};
  std::string title{};
  // The name of the controller's action that choosing the item runs; empty: none.
  std::string action{};
  bool checked = false;
  bool enabled = true;
  // The choice the item carries to its action: a number, or a text.
  int64_t tag = 0;
  std::optional<std::string> representedObject{};
  std::vector<MenuItem> submenu{};
  bool separator = false;

  // A separator line with the given id.
  [[nodiscard]] static MenuItem makeSeparator(std::string id) {
    MenuItem item;
    item.id = std::move(id);
    item.separator = true;
    item.enabled = false;
    return item;
  }

  // Whether choosing the item can run its action.
  [[nodiscard]] bool isChoosable() const { return !separator && enabled && !action.empty(); }
  // Whether a presenter shows the item enabled.
  [[nodiscard]] bool showsEnabled() const {
    return !separator && enabled && (!action.empty() || !submenu.empty());
  }

  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

// The item with `id` anywhere in `menu` (depth first, submenus included); null when none.
[[nodiscard]] const MenuItem* findMenuItem(std::span<const MenuItem> menu, std::string_view id);

}  // namespace torvik::imk
