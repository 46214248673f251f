#include "MacApp/Views/RootView.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QListWidget>
#include <QSignalBlocker>
#include <algorithm>

#include "IMECore/L10n/L10n.h"
#include "MacApp/Settings/Prefs.h"
#include "MacApp/Views/AppIcons.h"
#include "MacApp/Views/Brand.h"
#include "MacApp/Views/LocalizedRoot.h"
#include "MacApp/Views/PageContainer.h"
#include "MacApp/Views/UpdateViews.h"

namespace torvik {

RootView::RootView(Prefs& prefs, QWidget* parent) : QWidget(parent), prefs_(prefs) {
  loadAppIcons();
  QPalette tinted = palette();
  tinted.setColor(QPalette::Highlight, brand());
  setPalette(tinted);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* side = localized([this](QWidget* parent) { return makeSidebar(parent); }, this);
  // 180 points, or as wide as the longest title needs: a few of the page titles run to about 215
  // points in French and Spanish, and a title cut short cannot be read.
  const auto fitSidebar = [this, side] {
    const int width = sidebarWidth();
    if (side->width() == width && side->minimumWidth() == width) return;
    side->setFixedWidth(width);
    emit sidebarWidthChanged(width);
  };
  fitSidebar();
  connect(side, &LocalizedRoot::rebuilt, this, fitSidebar);
  layout->addWidget(side);
  detail_ = localized([this](QWidget* parent) { return makeDetail(parent); }, this);
  layout->addWidget(detail_, 1);

  observer_ = prefs_.addObserver([this] {
    takePageRequest();
    presentUpdateSheet();
  });
  takePageRequest();
  // Shown once the window is: a mandatory release or "--update" asked for it at start.
  QMetaObject::invokeMethod(
      this, [this] { presentUpdateSheet(); }, Qt::QueuedConnection);
}

RootView::~RootView() { prefs_.removeObserver(observer_); }

QWidget* RootView::makeSidebar(QWidget* parent) {
  sidebar_ = new QListWidget(parent);
  sidebar_->setFrameShape(QFrame::NoFrame);
  sidebar_->setIconSize(QSize(18, 18));
  sidebar_->setFont(brandFont(13));
  for (const Page page : kAllPages) {
    auto* item = new QListWidgetItem(
        QIcon(QStringLiteral(":/zefra/icons/%1.svg").arg(QLatin1String(pageIcon(page)))),
        QString::fromStdString(pageTitle(page)), sidebar_);
    item->setSizeHint(QSize(0, 32));
  }
  sidebar_->setCurrentRow(static_cast<int>(page_));
  connect(sidebar_, &QListWidget::currentRowChanged, this, [this](int row) {
    // No row selected shows the home page.
    select(row >= 0 && row < static_cast<int>(kAllPages.size()) ? kAllPages[row] : Page::home);
  });
  return sidebar_;
}

int RootView::sidebarWidth() const {
  if (!sidebar_) return kIdealSidebarWidth;
  const QFontMetrics metrics(sidebar_->font());
  int widest = 0;
  for (int i = 0; i < sidebar_->count(); ++i) {
    widest = std::max(widest, metrics.horizontalAdvance(sidebar_->item(i)->text()));
  }
  // The icon, the gap beside it and the row's padding at both ends.
  constexpr int kAroundTheTitle = 22;
  return std::max(kIdealSidebarWidth, widest + sidebar_->iconSize().width() + kAroundTheTitle);
}

void RootView::select(Page page) {
  if (sidebar_ && sidebar_->currentRow() != static_cast<int>(page)) {
    const QSignalBlocker quiet(sidebar_);
    sidebar_->setCurrentRow(static_cast<int>(page));
  }
  if (page == page_) return;
  page_ = page;
  detail_->remake();
}

QWidget* RootView::makeDetail(QWidget* parent) {
  const PageContext context{.prefs = prefs_,
                            .go = [this](Page next) { select(next); },
                            .guideFinished =
                                [this] {
                                  if (guideFinishedHook_) guideFinishedHook_();
                                  select(Page::home);
                                }};
  return makePageView(page_, context, parent);
}

QWidget* RootView::pageView() const { return detail_ ? detail_->content() : nullptr; }

void RootView::takePageRequest() {
  const auto& request = prefs_.state().openPage;
  if (!request) return;
  const auto page = pageFromRawValue(*request);
  if (!page) return;
  prefs_.update([](Prefs::State& state) { state.openPage.reset(); });
  select(*page);
}

void RootView::presentUpdateSheet() {
  const bool wanted = prefs_.state().showUpdate;
  if (wanted && !updateSheet_ && window()->isVisible()) {
    updateSheet_ = new UpdateSheetDialog(prefs_, window());
    updateSheet_->setAttribute(Qt::WA_DeleteOnClose);
    updateSheet_->open();
  } else if (!wanted && updateSheet_) {
    updateSheet_->close();
  }
}

void RootView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  QMetaObject::invokeMethod(
      this, [this] { presentUpdateSheet(); }, Qt::QueuedConnection);
}

void RootView::becameActive() {
  L10n::sync(prefs_.d().string(L10n::settingsKey));
  prefs_.loadStatus();
  prefs_.command(AppCommand::status);
  prefs_.takeOpenPage();
  prefs_.checkUpdate(/*force=*/false);
}

}  // namespace torvik
