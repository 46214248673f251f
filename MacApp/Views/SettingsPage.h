#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "MacApp/Settings/Prefs.h"

class QCheckBox;
class QFormLayout;
class QLabel;
class QVBoxLayout;

namespace torvik {

// The frame of a settings page: a page title, then a scrolling form of grouped sections, each
// with a plain header and an explanatory footer. Pages keep no copy of a setting: every control
// added through it shows its binding's value when it is made and again after every change of
// the model, and refreshers a page adds with onModelChange() run then too.
//
// Texts given to it are shown as given: pass interface texts through L().
//
// Threads: main thread. `prefs` must outlive the page.
class SettingsPage : public QWidget {
  Q_OBJECT

 public:
  SettingsPage(Prefs& prefs, std::string_view title, QWidget* parent = nullptr);
  ~SettingsPage() override;

  [[nodiscard]] Prefs& prefs() const { return prefs_; }

  // Adds a section; returns the layout its rows go into. An empty footer shows none.
  QFormLayout* addSection(std::string_view header, std::string_view footer = {});
  // The parts of a section whose header and footer a page changes (the footer is made, empty,
  // also when `footer` is), added at the end of `into` (a column of the page's own) or, when
  // null, under the sections added so far.
  struct Section {
    QLabel* header = nullptr;
    QFormLayout* rows = nullptr;
    QLabel* footer = nullptr;
  };
  Section addSectionParts(std::string_view header, std::string_view footer,
                          QVBoxLayout* into = nullptr);
  // Adds a switch for `binding` to `section`: it shows get() and calls set() when the user flips
  // it.
  QCheckBox* addToggle(QFormLayout* section, std::string_view title, Binding<bool> binding);
  // Runs `refresh` after every change of the model (and not at once).
  void onModelChange(std::function<void()> refresh);

  // The column under the title that holds the sections, for content of a page's own.
  [[nodiscard]] QVBoxLayout* body() const { return body_; }

 private:
  Prefs& prefs_;
  QVBoxLayout* body_ = nullptr;
  std::vector<std::function<void()>> refreshers_;
  uint64_t observer_ = 0;
};

}  // namespace torvik
