#pragma once

#include <functional>

#include "MacApp/Views/Page.h"

class QWidget;

namespace torvik {

class Prefs;

// What a page view is made with. `prefs` outlives every page view made with it.
struct PageContext {
  Prefs& prefs;
  // Shows another page (the home page's cards); does nothing inside a PageContainer.
  std::function<void(Page)> go;
  // The setup guide ran to its end; does nothing inside a PageContainer.
  std::function<void()> guideFinished;
};

// Makes the view of one page as a child of `parent`; the parent owns it.
using PageFactory = std::function<QWidget*(const PageContext& context, QWidget* parent)>;

// Which view each page shows. A page with no factory shows a placeholder that says it is not
// there yet. Factories are added once at start-up (registerSettingsPages(), MacApp/Pages), before
// any window or snapshot is made.
//
// Threads: main thread only.
namespace PageRegistry {

// `page` is made by `factory` from now on (a later call replaces an earlier one).
void add(Page page, PageFactory factory);
// The factory of `page`; null when none was added.
[[nodiscard]] const PageFactory* find(Page page);
// Forgets every factory; for tests.
void clearForTesting();

}  // namespace PageRegistry

}  // namespace torvik
