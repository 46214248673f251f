#pragma once

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "MacApp/Settings/Prefs.h"
#include "MacApp/Views/SettingsPage.h"

class QAbstractButton;
class QHBoxLayout;

namespace torvik {

// Controls the settings pages add to a SettingsPage beside its toggles. Every control shows its
// binding's value when it is made and again after every change of the model; texts are shown as
// given (interface texts already through L()). Main thread.
namespace PageControls {

[[nodiscard]] inline QString qt(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A text computed each time the model changes (a label that names a language of the pair).
using Text = std::function<std::string()>;

// One entry of a menu or segmented control: the stored value and the text shown for it.
template <typename T>
struct Choice {
  T value;
  std::string title;
};

// Shows `text` as the title of a form row. A form works out each row's height at its title
// column's width but gives a wrapping title only the width it prefers, which is narrower: a short
// title wrapped there and was cut to a one-line row. So a title keeps its one-line width up to a
// cap that every title of the form shares, and only a longer one wraps, at the cap.
void setFormLabel(QLabel* label, const QString& text);

// Stores the value of the choice at an index of a menu or a row of buttons; none for an index
// out of range (the controls' "no selection").
template <typename T>
std::function<void(int)> chooser(std::vector<Choice<T>> choices, std::function<void(T)> set) {
  return [choices = std::move(choices), set = std::move(set)](int index) {
    if (index >= 0 && static_cast<size_t>(index) < choices.size()) {
      set(choices[static_cast<size_t>(index)].value);
    }
  };
}

// A pop-up menu row titled `title`. A stored value that is not among the choices selects none.
template <typename T>
QComboBox* addMenu(SettingsPage& page, QFormLayout* section, Text title,
                   std::vector<Choice<T>> choices, Binding<T> binding) {
  auto* parent = section->parentWidget();
  auto* label = new QLabel(qt(title()), parent);
  label->setWordWrap(true);
  auto* menu = new QComboBox(parent);
  for (const auto& choice : choices) menu->addItem(qt(choice.title));
  const auto show = [menu, label, title, choices, get = binding.get] {
    const T current = get();
    int index = -1;
    for (size_t i = 0; i < choices.size(); ++i) {
      if (choices[i].value == current) index = static_cast<int>(i);
    }
    const QSignalBlocker quiet(menu);
    menu->setCurrentIndex(index);
    setFormLabel(label, qt(title()));
  };
  show();
  QObject::connect(menu, &QComboBox::activated, &page, chooser<T>(choices, binding.set));
  page.onModelChange(show);
  label->setBuddy(menu);
  section->addRow(label, menu);
  return menu;
}

template <typename T>
QComboBox* addMenu(SettingsPage& page, QFormLayout* section, std::string title,
                   std::vector<Choice<T>> choices, Binding<T> binding) {
  return addMenu<T>(
      page, section, [title] { return title; }, std::move(choices), std::move(binding));
}

// A row of exclusive buttons titled `title`, one per choice.
QWidget* addSegmented(SettingsPage& page, QFormLayout* section, std::string_view title,
                      std::vector<Choice<int64_t>> choices, Binding<int64_t> binding);

// A switch whose title is computed again after every change of the model.
QAbstractButton* addToggle(SettingsPage& page, QFormLayout* section, Text title,
                           Binding<bool> binding);

// Enables `control` while `enabled` holds, checked now and after every change of the model; a
// disabled control keeps its value.
void enableWhile(SettingsPage& page, QWidget* control, std::function<bool()> enabled);

// How a note looks: secondary caption text, or the orange caption of a warning.
enum class NoteStyle { secondary, warning };
[[nodiscard]] QLabel* makeNote(std::string_view text, NoteStyle style, QWidget* parent);

// The small busy spinner beside a button while its request runs; hidden until shown.
[[nodiscard]] QWidget* makeSpinner(QWidget* parent);

// Lines under the last section added, in the footer's look, recomputed after every change of the
// model; an empty line is hidden.
void addFooterLines(SettingsPage& page, std::vector<Text> lines);

}  // namespace PageControls

}  // namespace torvik
