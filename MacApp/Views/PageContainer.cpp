#include "MacApp/Views/PageContainer.h"

#include <QLabel>
#include <QVBoxLayout>

#include "IMECore/L10n/L10n.h"
#include "MacApp/Settings/Prefs.h"
#include "MacApp/Views/Brand.h"

namespace torvik {
namespace {

QWidget* placeholder(Page page, QWidget* parent) {
  auto* view = new QWidget(parent);
  view->setObjectName(QStringLiteral("placeholder"));
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(8);
  auto* title = new QLabel(QString::fromStdString(pageTitle(page)), view);
  title->setFont(brandFont(22, QFont::Bold));
  auto* note = new QLabel(QString::fromStdString(L("这一页即将推出")), view);
  note->setFont(brandFont(13));
  note->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(title);
  layout->addWidget(note);
  layout->addStretch(1);
  return view;
}

}  // namespace

QWidget* makePageView(Page page, const PageContext& context, QWidget* parent) {
  if (const auto* factory = PageRegistry::find(page)) {
    if (QWidget* view = (*factory)(context, parent)) return view;
  }
  return placeholder(page, parent);
}

PageContainer::PageContainer(Page page, Prefs& prefs, QWidget* parent)
    : QWidget(parent), page_(page) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  const PageContext context{.prefs = prefs, .go = [](Page) {}, .guideFinished = [] {}};
  view_ = makePageView(page, context, this);
  layout->addWidget(view_);
}

}  // namespace torvik
