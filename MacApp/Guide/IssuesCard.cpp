#include "MacApp/Guide/IssuesCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "IMECore/L10n/L10n.h"
#include "MacApp/Settings/Prefs.h"
#include "MacApp/Setup/SetupState.h"
#include "MacApp/Views/Brand.h"

namespace torvik {
namespace {

const QColor kOrange(255, 149, 0);
const QColor kRed(255, 59, 48);

QFont pixelFont(int pixels, QFont::Weight weight = QFont::Normal) {
  QFont font = brandFont(10, weight);
  font.setPixelSize(pixels);
  return font;
}

// A small filled circle in the problem's colour.
class Dot final : public QWidget {
 public:
  Dot(QColor color, QWidget* parent) : QWidget(parent), color_(color) { setFixedSize(7, 7); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    p.drawEllipse(rect());
  }

 private:
  QColor color_;
};

// One problem: its dot and title, its detail, its buttons.
class IssueRow final : public QWidget {
 public:
  IssueRow(const SetupState::Issue& issue, QWidget* parent) : QWidget(parent) {
    setObjectName(QString::fromStdString(issue.id));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    head->addWidget(
        new Dot(issue.level == SetupState::Issue::Level::blocker ? kRed : kOrange, this));
    auto* title = new QLabel(QString::fromStdString(issue.title), this);
    title->setFont(pixelFont(13, QFont::DemiBold));
    head->addWidget(title, 1);
    column->addLayout(head);
    auto* detail = new QLabel(QString::fromStdString(issue.detail), this);
    detail->setFont(pixelFont(12));
    detail->setWordWrap(true);
    detail->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(detail);
    if (!issue.actions.empty()) {
      auto* buttons = new QHBoxLayout;
      auto* failed = new QLabel(QString::fromStdString(issue.failedNote), this);
      failed->setObjectName(QStringLiteral("failed"));
      failed->setFont(pixelFont(12));
      failed->setWordWrap(true);
      QPalette orange = failed->palette();
      orange.setColor(QPalette::WindowText, kOrange);
      failed->setPalette(orange);
      failed->hide();
      for (const auto& [name, action] : issue.actions) {
        auto* button = new QPushButton(QString::fromStdString(name), this);
        button->setFont(pixelFont(11));
        // A repair may change the list at once: the row is rebuilt after the click returns.
        connect(button, &QPushButton::clicked, failed, [action = action, failed] {
          failed->setVisible(!action() && !failed->text().isEmpty());
        });
        buttons->addWidget(button);
      }
      buttons->addStretch(1);
      column->addLayout(buttons);
      column->addWidget(failed);
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.04f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(rect(), 8, 8);
  }
};

}  // namespace

IssuesCard::IssuesCard(Prefs& prefs, std::unique_ptr<SetupState> setup,
                       std::function<void()> openGuide, QTimer* timer, QWidget* parent)
    : QWidget(parent), prefs_(prefs), setup_(std::move(setup)), openGuide_(std::move(openGuide)) {
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(16, 16, 16, 16);
  observer_ = prefs_.addObserver([this] { rebuild(); });
  if (!timer) {
    timer = new QTimer(this);
    timer->setInterval(kTickMs);
    timer->start();
  }
  connect(timer, &QTimer::timeout, this, [this] { tick(); });
  rebuild();
}

IssuesCard::~IssuesCard() { prefs_.removeObserver(observer_); }

void IssuesCard::tick() {
  prefs_.loadStatus();
  // The file system and the running programs announce nothing: read them again too.
  rebuild();
}

void IssuesCard::rebuild() {
  const auto issues = setup_->issues();
  std::string key;
  for (const auto& issue : issues)
    key += issue.id + '\n' + issue.title + '\n' + issue.detail + '\n';
  if (body_ && key == shownKey_) return;
  shownKey_ = key;
  shown_.clear();
  for (const auto& issue : issues) shown_.push_back(issue.id);

  if (body_) {
    column_->removeWidget(body_);
    body_->deleteLater();
  }
  body_ = new QWidget(this);
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  auto* header = new QHBoxLayout;
  auto* mark = new QLabel(issues.empty() ? QStringLiteral("✔") : QStringLiteral("⚠"), body_);
  mark->setFont(pixelFont(16, QFont::Bold));
  QPalette markPalette = mark->palette();
  markPalette.setColor(QPalette::WindowText, issues.empty() ? brand() : kOrange);
  mark->setPalette(markPalette);
  header->addWidget(mark);
  auto* title = new QLabel(
      QString::fromStdString(issues.empty()
                                 ? L("一切就绪，可以开始用了")
                                 : L("发现 %lld 个问题", static_cast<long long>(issues.size()))),
      body_);
  title->setObjectName(QStringLiteral("header"));
  title->setFont(pixelFont(15, QFont::DemiBold));
  header->addWidget(title);
  header->addStretch(1);
  auto* guide = new QPushButton(QString::fromStdString(L("使用引导")), body_);
  connect(guide, &QPushButton::clicked, this, [this] {
    if (openGuide_) openGuide_();
  });
  header->addWidget(guide);
  column->addLayout(header);
  for (const auto& issue : issues) column->addWidget(new IssueRow(issue, body_));
  column_->addWidget(body_);
  // Made after the card may have been shown: shown by hand.
  body_->show();
  update();
}

void IssuesCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor border = shown_.empty() ? brand() : kOrange;
  border.setAlphaF(shown_.empty() ? 0.4f : 0.5f);
  p.setPen(QPen(border, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

}  // namespace torvik
