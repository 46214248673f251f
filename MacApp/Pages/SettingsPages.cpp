#include "MacApp/Pages/SettingsPages.h"

#include "MacApp/Pages/AboutPage.h"
#include "MacApp/Pages/AccountPage.h"
#include "MacApp/Pages/PhrasesPage.h"
#include "MacApp/Pages/ReplyPage.h"
#include "MacApp/Pages/StylePage.h"
#include "MacApp/Pages/TranslatePage.h"
#include "MacApp/Pages/TypingPage.h"
#include "MacApp/Views/PageRegistry.h"

namespace torvik {

namespace {

template <typename View>
void addPage(Page page) {
  PageRegistry::add(page, [](const PageContext& context, QWidget* parent) -> QWidget* {
    return new View(context.prefs, parent);
  });
}

}  // namespace

void registerSettingsPages() {
  addPage<TypingPage>(Page::typing);
  addPage<ReplyPage>(Page::reply);
  addPage<StylePage>(Page::style);
  addPage<TranslatePage>(Page::translate);
  addPage<PhrasesPage>(Page::phrases);
  addPage<AccountPage>(Page::account);
  addPage<AboutPage>(Page::about);
}

}  // namespace torvik
