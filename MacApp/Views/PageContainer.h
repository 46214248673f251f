#pragma once

#include <QWidget>

#include "MacApp/Views/Page.h"
#include "MacApp/Views/PageRegistry.h"

namespace torvik {

class Prefs;

// The view of `page` made with `context` as a child of `parent`: the registered factory's view,
// else a placeholder with the page's title that says the page is still to come.
[[nodiscard]] QWidget* makePageView(Page page, const PageContext& context, QWidget* parent);

// One page by itself, with nothing around it: no sidebar, frame, tint, language wrapper or
// sheet (the caller adds what it needs). The home page's `go` and the guide's finish do nothing
// here, so a click on them changes no selection and writes no flag. The snapshot mode draws
// every page through it.
//
// Threads: main thread. `prefs` must outlive the container.
class PageContainer final : public QWidget {
  Q_OBJECT

 public:
  PageContainer(Page page, Prefs& prefs, QWidget* parent = nullptr);

  [[nodiscard]] Page page() const { return page_; }
  // The page's view.
  [[nodiscard]] QWidget* view() const { return view_; }

 private:
  Page page_;
  QWidget* view_ = nullptr;
};

}  // namespace torvik
