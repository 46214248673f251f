#include "MacApp/Pages/PageControls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "MacApp/Views/Brand.h"

namespace torvik::PageControls {

QWidget* addSegmented(SettingsPage& page, QFormLayout* section, std::string_view title,
                      std::vector<Choice<int64_t>> choices, Binding<int64_t> binding) {
  auto* parent = section->parentWidget();
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* group = new QButtonGroup(row);
  group->setExclusive(true);
  for (size_t i = 0; i < choices.size(); ++i) {
    auto* button = new QPushButton(qt(choices[i].title), row);
    button->setCheckable(true);
    button->setMinimumWidth(44);
    group->addButton(button, static_cast<int>(i));
    layout->addWidget(button);
  }
  layout->addStretch(1);
  const auto show = [group, choices, get = binding.get] {
    const int64_t current = get();
    const QSignalBlocker quiet(group);
    for (size_t i = 0; i < choices.size(); ++i) {
      group->button(static_cast<int>(i))->setChecked(choices[i].value == current);
    }
  };
  show();
  QObject::connect(group, &QButtonGroup::idClicked, &page, chooser<int64_t>(choices, binding.set));
  page.onModelChange(show);
  section->addRow(qt(title), row);
  return row;
}

void setFormLabel(QLabel* label, const QString& text) {
  constexpr int kMostWidth = 240;
  label->setText(text);
  const QMargins margins = label->contentsMargins();
  const int oneLine = label->fontMetrics().horizontalAdvance(text) + margins.left() +
                      margins.right() + 2 * std::max(label->margin(), 0) + 2;
  label->setMaximumWidth(kMostWidth);
  label->setMinimumWidth(std::min(oneLine, kMostWidth));
}

QAbstractButton* addToggle(SettingsPage& page, QFormLayout* section, Text title,
                           Binding<bool> binding) {
  QCheckBox* box = page.addToggle(section, title(), std::move(binding));
  page.onModelChange([box, title] { box->setText(qt(title())); });
  return box;
}

void enableWhile(SettingsPage& page, QWidget* control, std::function<bool()> enabled) {
  control->setEnabled(enabled());
  page.onModelChange([control, enabled] { control->setEnabled(enabled()); });
}

QLabel* makeNote(std::string_view text, NoteStyle style, QWidget* parent) {
  auto* note = new QLabel(qt(text), parent);
  note->setWordWrap(true);
  note->setFont(brandFont(11));
  if (style == NoteStyle::warning) {
    note->setStyleSheet(QStringLiteral("color: #ff9500;"));
  } else {
    note->setForegroundRole(QPalette::PlaceholderText);
  }
  return note;
}

QWidget* makeSpinner(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedSize(48, 6);
  bar->hide();
  return bar;
}

void addFooterLines(SettingsPage& page, std::vector<Text> lines) {
  QVBoxLayout* body = page.body();
  auto* footer = new QWidget(body->parentWidget());
  auto* stack = new QVBoxLayout(footer);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(4);
  std::vector<QLabel*> labels;
  for (size_t i = 0; i < lines.size(); ++i) {
    labels.push_back(makeNote({}, NoteStyle::secondary, footer));
    stack->addWidget(labels.back());
  }
  const auto show = [labels, lines] {
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string text = lines[i]();
      labels[i]->setText(qt(text));
      labels[i]->setVisible(!text.empty());
    }
  };
  show();
  page.onModelChange(show);
  // Above the stretch that keeps the sections at the top.
  body->insertWidget(body->count() - 1, footer);
}

}  // namespace torvik::PageControls
