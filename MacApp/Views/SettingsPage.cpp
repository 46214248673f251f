#include "MacApp/Views/SettingsPage.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "MacApp/Views/Brand.h"

namespace torvik {
namespace {

QString qt(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

SettingsPage::SettingsPage(Prefs& prefs, std::string_view title, QWidget* parent)
    : QWidget(parent), prefs_(prefs) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* column = new QWidget(scroll);
  body_ = new QVBoxLayout(column);
  body_->setContentsMargins(24, 20, 24, 20);
  body_->setSpacing(6);
  auto* heading = new QLabel(qt(title), column);
  heading->setFont(brandFont(20, QFont::Bold));
  body_->addWidget(heading);
  body_->addStretch(1);
  scroll->setWidget(column);
  outer->addWidget(scroll);
  observer_ = prefs_.addObserver([this] {
    for (const auto& refresh : refreshers_) refresh();
  });
}

SettingsPage::~SettingsPage() { prefs_.removeObserver(observer_); }

QFormLayout* SettingsPage::addSection(std::string_view header, std::string_view footer) {
  const auto parts = addSectionParts(header, footer);
  if (footer.empty()) parts.footer->hide();
  return parts.rows;
}

SettingsPage::Section SettingsPage::addSectionParts(std::string_view header,
                                                    std::string_view footer, QVBoxLayout* into) {
  QVBoxLayout* target = into ? into : body_;
  auto* column = target->parentWidget();
  // Sections of the page's own column go above the stretch that keeps them at the top.
  const int at = into ? target->count() : body_->count() - 1;
  auto* title = new QLabel(qt(header), column);
  title->setFont(brandFont(13, QFont::DemiBold));
  title->setContentsMargins(0, 12, 0, 2);
  auto* box = new QFrame(column);
  box->setFrameShape(QFrame::StyledPanel);
  auto* form = new QFormLayout(box);
  form->setContentsMargins(12, 8, 12, 8);
  auto* note = new QLabel(qt(footer), column);
  note->setWordWrap(true);
  note->setFont(brandFont(11));
  note->setForegroundRole(QPalette::PlaceholderText);
  title->setVisible(!header.empty());
  target->insertWidget(at, title);
  target->insertWidget(at + 1, box);
  target->insertWidget(at + 2, note);
  return {title, form, note};
}

QCheckBox* SettingsPage::addToggle(QFormLayout* section, std::string_view title,
                                   Binding<bool> binding) {
  auto* box = new QCheckBox(qt(title), section->parentWidget());
  box->setChecked(binding.get());
  connect(box, &QCheckBox::toggled, this, [set = binding.set](bool on) { set(on); });
  onModelChange([box, get = binding.get] {
    const QSignalBlocker quiet(box);
    box->setChecked(get());
  });
  section->addRow(box);
  return box;
}

void SettingsPage::onModelChange(std::function<void()> refresh) {
  refreshers_.push_back(std::move(refresh));
}

}  // namespace torvik
