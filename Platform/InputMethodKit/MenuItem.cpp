#include "InputMethodKit/MenuItem.h"

namespace torvik::imk {

const MenuItem* findMenuItem(std::span<const MenuItem> menu, std::string_view id) {
  for (const auto& item : menu) {
    if (item.id == id) return &item;
    if (const auto* inner = findMenuItem(item.submenu, id)) return inner;
  }
  return nullptr;
}

}  // namespace torvik::imk
