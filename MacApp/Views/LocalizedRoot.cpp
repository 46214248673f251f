#include "MacApp/Views/LocalizedRoot.h"

#include <QLocale>
#include <QVBoxLayout>

#include "IMECore/L10n/L10n.h"

namespace torvik {

LocalizedRoot::LocalizedRoot(Builder build, QWidget* parent)
    : QWidget(parent), build_(std::move(build)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  remake();
  QPointer<LocalizedRoot> self(this);
  observer_ = L10n::addObserver([self](const std::string& code) {
    if (self && code != self->code_) self->remake();
  });
}

LocalizedRoot::~LocalizedRoot() { L10n::removeObserver(observer_); }

void LocalizedRoot::remake() {
  code_ = L10n::resolved();
  setLocale(QLocale(QString::fromStdString(L10n::locale())));
  if (content_) {
    content_->hide();
    layout()->removeWidget(content_);
    content_->deleteLater();
  }
  content_ = build_ ? build_(this) : nullptr;
  if (content_) {
    layout()->addWidget(content_);
    content_->show();
  }
  emit rebuilt();
}

LocalizedRoot* localized(LocalizedRoot::Builder build, QWidget* parent) {
  return new LocalizedRoot(std::move(build), parent);
}

}  // namespace torvik
