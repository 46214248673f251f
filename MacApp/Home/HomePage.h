#pragma once

#include <QAbstractButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Clock.h"
#include "MacApp/FeatureDemos/DemoLoop.h"
#include "MacApp/Views/Page.h"

class QLabel;

namespace torvik {

class FeatureGrid;
class Prefs;

// A clickable card: a rounded backdrop of the foreground colour at 0.04 opacity, 0.07 while
// `lit`. Clicks anywhere on it, its labels and its demo included, are the button's.
class CardButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit CardButton(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

 protected:
  void setLit(bool lit);
  void paintEvent(QPaintEvent* event) override;

 private:
  bool lit_ = false;
};

// One feature of the home page: a demo that rests on its outcome until the pointer enters the
// card, then plays from its start and loops while the pointer stays; the play symbol shows only
// while it rests. A click runs `action`.
//
// Threads: main thread. Hover times are seconds on the clock's monotonic timeline.
class FeatureCard final : public CardButton {
  Q_OBJECT

 public:
  struct Content {
    std::string title;
    bool isNew = false;
    std::string detail;
    DemoScene demo;
  };

  FeatureCard(Content content, std::function<void()> action, QWidget* parent = nullptr,
              std::shared_ptr<const platform::Clock> clock = platform::Clock::system());

  // When the pointer entered the card; none while it is elsewhere.
  [[nodiscard]] std::optional<double> hoverSince() const { return hoverSince_; }
  [[nodiscard]] DemoLoop* demo() const { return demo_; }
  [[nodiscard]] bool playSymbolShown() const;
  [[nodiscard]] const std::string& title() const { return title_; }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void setHoverSince(std::optional<double> since);

  std::string title_;
  std::shared_ptr<const platform::Clock> clock_;
  DemoLoop* demo_ = nullptr;
  QWidget* playSymbol_ = nullptr;
  std::optional<double> hoverSince_;
};

// What the home page hands the setup-problem card it shows: the model, the action that opens the
// guide page, and a timer that fires every 3 s while the home page is on screen (the card
// refreshes the input method's status on each tick).
struct IssuesCardContext {
  Prefs& prefs;
  std::function<void()> openGuide;
  QTimer* timer;
};
using IssuesCardFactory = std::function<QWidget*(const IssuesCardContext&, QWidget* parent)>;

// The first page of the app: the product's header, the setup-problem card, the feature cards
// with their demos, the card that leads to the speaking-style page and the common shortcuts.
// Its only actions are page selections through `go` and the status refreshes of the
// setup-problem card.
//
// Threads: main thread. `prefs` must outlive the page.
class HomePage final : public QWidget {
  Q_OBJECT

 public:
  // One feature card's content and the page a click on it selects. Texts in the interface
  // language in force when features() is called.
  struct Feature {
    std::string id;  // the title
    Page page;
    bool isNew;
    std::string detail;
    DemoScene demo;
  };
  [[nodiscard]] static std::vector<Feature> features();

  // Adds the setup-problem card to every home page made afterwards, under the header. Without
  // one the page has no such card. Called once at start-up.
  static void setIssuesCardFactory(IssuesCardFactory factory);

  // Feature-grid columns that fit a content width: as many of at least 300 points, 14 apart,
  // as fit, and at least one.
  [[nodiscard]] static int gridColumns(int contentWidth);

  HomePage(Prefs& prefs, std::function<void(Page)> go, QWidget* parent = nullptr);

  [[nodiscard]] const std::vector<FeatureCard*>& cards() const { return cards_; }
  [[nodiscard]] QAbstractButton* styleCard() const { return styleCard_; }
  [[nodiscard]] QTimer& statusTimer() { return statusTimer_; }
  // The setup-problem card; null without a factory.
  [[nodiscard]] QWidget* issuesCard() const { return issuesCard_; }
  // Columns of the feature grid at its width now.
  [[nodiscard]] int columns() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QWidget* makeHeader(QWidget* parent);
  QWidget* makeStyleCard(QWidget* parent);
  QWidget* makeShortcuts(QWidget* parent);

  std::function<void(Page)> go_;
  QTimer statusTimer_;
  QWidget* issuesCard_ = nullptr;
  FeatureGrid* grid_ = nullptr;
  std::vector<FeatureCard*> cards_;
  QAbstractButton* styleCard_ = nullptr;
};

// Makes HomePage the view of the home page in the PageRegistry.
void registerHomePage();

}  // namespace torvik
