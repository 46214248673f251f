#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "MacApp/Views/Page.h"
#include "MacApp/Views/UpdateViews.h"

class QListWidget;

namespace torvik {

class LocalizedRoot;
class Prefs;

// The content of the app's main window: the sidebar of pages beside the selected page. Both
// follow the interface language. A page request of the model (another program asked for a page)
// selects that page and is consumed; a request naming no page is left in place.
//
// Threads: main thread. `prefs` must outlive the view.
class RootView final : public QWidget {
  Q_OBJECT

 public:
  explicit RootView(Prefs& prefs, QWidget* parent = nullptr);
  ~RootView() override;

  [[nodiscard]] Page page() const { return page_; }
  // Shows `page` and selects its sidebar row.
  void select(Page page);
  // The app became the active application: the interface language is read again from the
  // settings, the input method's status refreshed (and asked for), a pending page request
  // taken, and a quiet release check made.
  void becameActive();

  // Runs, before the home page is selected again, each time the guide page is finished (the app
  // records there that the guide was done).
  void setGuideFinishedHook(std::function<void()> hook) { guideFinishedHook_ = std::move(hook); }

  static constexpr int kIdealSidebarWidth = 180;

  [[nodiscard]] QListWidget* sidebar() const { return sidebar_; }
  // The sidebar column's width for the titles it shows now: kIdealSidebarWidth, or wider when a
  // title needs it.
  [[nodiscard]] int sidebarWidth() const;
  // The view of the page shown now.
  [[nodiscard]] QWidget* pageView() const;
  // The update sheet's window while the model asks for it (showUpdate), else null.
  [[nodiscard]] UpdateSheetDialog* updateSheet() const { return updateSheet_; }

 signals:
  // The sidebar took another width, for the titles of another interface language.
  void sidebarWidthChanged(int width);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* makeSidebar(QWidget* parent);
  QWidget* makeDetail(QWidget* parent);
  void takePageRequest();
  void presentUpdateSheet();

  Prefs& prefs_;
  Page page_ = Page::home;
  QListWidget* sidebar_ = nullptr;
  LocalizedRoot* detail_ = nullptr;
  uint64_t observer_ = 0;
  std::function<void()> guideFinishedHook_;
  QPointer<UpdateSheetDialog> updateSheet_;
};

}  // namespace torvik
