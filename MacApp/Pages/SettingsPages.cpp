#include "MacApp/Pages/SettingsPages.h"

#include "MacApp/Views/PageRegistry.h"

namespace torvik {

void registerSettingsPages() {
  // One line per page: PageRegistry::add(Page::typing, <factory>);
}

}  // namespace torvik
