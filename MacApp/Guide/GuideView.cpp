#include "MacApp/Guide/GuideView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "IMECore/L10n/L10n.h"
#include "MacApp/Guide/AddSourceSteps.h"
#include "MacApp/Guide/GuideSteps.h"
#include "MacApp/Settings/Prefs.h"
#include "MacApp/Setup/SetupState.h"
#include "MacApp/Views/AppIcons.h"
#include "MacApp/Views/Brand.h"
#include "MacApp/Views/Symbols.h"

namespace torvik {
namespace {

GuideView::ImportSectionFactory& importFactory() {
  static GuideView::ImportSectionFactory factory;
  return factory;
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

QFont pixelFont(int pixels, QFont::Weight weight = QFont::Normal) {
  QFont font = brandFont(10, weight);
  font.setPixelSize(pixels);
  return font;
}

QLabel* label(const std::string& text, int pixels, QFont::Weight weight, QWidget* parent,
              bool secondary = false) {
  auto* view = new QLabel(qs(text), parent);
  view->setFont(pixelFont(pixels, weight));
  view->setWordWrap(true);
  view->setTextInteractionFlags(Qt::NoTextInteraction);
  if (secondary) view->setForegroundRole(QPalette::PlaceholderText);
  return view;
}

QWidget* icon(const char* name, int size, QWidget* parent) {
  auto* view = new QLabel(parent);
  view->setPixmap(
      QIcon(QStringLiteral(":/zefra/icons/%1.svg").arg(QLatin1String(name))).pixmap(size, size));
  view->setFixedWidth(std::max(size, 22));
  view->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  return view;
}

// A filled or outlined round mark with a check: the done and not-done state of a check row.
class CheckMark final : public QWidget {
 public:
  CheckMark(bool ok, QWidget* parent, int size = 22) : QWidget(parent), ok_(ok) {
    setFixedSize(size, size);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(width() / 22.0, height() / 22.0);
    const QRectF circle(1.5, 1.5, 19, 19);
    if (ok_) {
      p.setPen(Qt::NoPen);
      p.setBrush(brand());
      p.drawEllipse(circle);
      p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPolyline(QPolygonF({{6.5, 11.5}, {9.8, 14.6}, {15.5, 7.8}}));
    } else {
      p.setPen(QPen(palette().color(QPalette::PlaceholderText), 1.5));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(circle);
    }
  }

 private:
  bool ok_;
};

// The strip of step markers: every title when they fit, else only the current one.
class StepStrip final : public QWidget {
 public:
  StepStrip(std::vector<std::string> titles, int step, QWidget* parent)
      : QWidget(parent), step_(step) {
    for (const auto& title : titles) titles_.push_back(qs(title));
    setFixedHeight(20);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  }

  // The width the strip needs with every title (true) or only the current one.
  int idealWidth(bool allTitles) const {
    int width = 0;
    for (int i = 0; i < titles_.size(); ++i) {
      width += 20;
      if (allTitles || i == step_)
        width += 4 + QFontMetrics(titleFont(i)).horizontalAdvance(titles_[i]);
      if (i + 1 < titles_.size()) width += allTitles ? 4 + 10 + 4 : 6 + 16 + 6;
    }
    return width;
  }
  bool showsAllTitles() const { return idealWidth(true) <= width(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool all = showsAllTitles();
    const int spacing = all ? 4 : 6;
    int x = std::max(0, (width() - idealWidth(all)) / 2);
    const QColor text = palette().color(QPalette::WindowText);
    QColor faint = text;
    faint.setAlphaF(0.12f);
    for (int i = 0; i < titles_.size(); ++i) {
      const QRect marker(x, 0, 20, 20);
      QColor fill = brand();
      if (i == step_) fill.setAlphaF(0.9f);
      p.setPen(Qt::NoPen);
      p.setBrush(i <= step_ ? fill : faint);
      p.drawEllipse(marker);
      if (i < step_) {
        p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({{x + 6.0, 10.5}, {x + 9.0, 13.5}, {x + 14.0, 7.0}}));
      } else {
        p.setFont(pixelFont(10, QFont::Bold));
        p.setPen(i == step_ ? QColor(Qt::white) : palette().color(QPalette::PlaceholderText));
        p.drawText(marker, Qt::AlignCenter, QString::number(i + 1));
      }
      x += 20;
      if (all || i == step_) {
        x += 4;
        p.setFont(titleFont(i));
        p.setPen(i == step_ ? text : palette().color(QPalette::PlaceholderText));
        const int w = QFontMetrics(titleFont(i)).horizontalAdvance(titles_[i]);
        p.drawText(QRect(x, 0, w + 1, 20), Qt::AlignVCenter | Qt::AlignLeft, titles_[i]);
        x += w;
      }
      if (i + 1 < titles_.size()) {
        x += spacing;
        const int length = all ? 10 : 16;
        p.fillRect(QRect(x, 10, length, 1), faint);
        x += length + spacing;
      }
    }
  }

 private:
  QFont titleFont(int i) const {
    return pixelFont(12, i == step_ ? QFont::DemiBold : QFont::Normal);
  }
  QStringList titles_;
  int step_;
};

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setForegroundRole(QPalette::Mid);
  return line;
}

// What a row says, hidden until its action could not be done.
QLabel* failureNote(const std::string& text, QWidget* parent) {
  auto* note = label(text, 12, QFont::Normal, parent);
  note->setObjectName(QStringLiteral("failed"));
  QPalette orange = note->palette();
  orange.setColor(QPalette::WindowText, QColor(255, 149, 0));
  note->setPalette(orange);
  note->hide();
  return note;
}

// A check row: the mark, then the title (with "（已完成）" when done), the detail, and the
// actions while not done (given the row's column, for what goes under the buttons).
QWidget* checkRow(bool ok, const std::string& title, const std::string& detail,
                  const std::function<void(QHBoxLayout*, QVBoxLayout*, QWidget*)>& actions,
                  QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 14);
  layout->setSpacing(12);
  layout->addWidget(new CheckMark(ok, row), 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(8);
  column->addWidget(label(ok ? title + L("（已完成）") : title, 15, QFont::DemiBold, row));
  column->addWidget(label(detail, 13, QFont::Normal, row, true));
  if (!ok && actions) {
    auto* buttons = new QHBoxLayout;
    column->addLayout(buttons);
    actions(buttons, column, row);
    buttons->addStretch(1);
  }
  layout->addLayout(column, 1);
  return row;
}

QPushButton* button(const std::string& title, bool prominent, QWidget* parent) {
  auto* view = new QPushButton(qs(title), parent);
  if (prominent) makeProminent(view);
  return view;
}

}  // namespace

void GuideView::setImportSectionFactory(ImportSectionFactory factory) {
  importFactory() = std::move(factory);
}

GuideView::GuideView(Prefs& prefs, std::unique_ptr<SetupState> setup, std::optional<int> startStep,
                     std::function<void()> onFinish, QWidget* parent)
    : QWidget(parent),
      prefs_(prefs),
      setup_(std::move(setup)),
      onFinish_(std::move(onFinish)),
      step_(startStep.value_or(0)),
      stillImage_(startStep.has_value()) {
  loadAppIcons();
  setFixedSize(kWidth, kHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  stack_ = new QStackedWidget(this);
  layout->addWidget(stack_);

  steps_ = new QWidget(stack_);
  auto* column = new QVBoxLayout(steps_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* stripHolder = new QWidget(steps_);
  auto* stripLayout = new QHBoxLayout(stripHolder);
  stripLayout->setContentsMargins(12, 14, 12, 14);
  strip_ = new QWidget(stripHolder);
  strip_->setFixedHeight(20);
  stripLayout->addWidget(strip_);
  column->addWidget(stripHolder);
  column->addWidget(divider(steps_));
  scroll_ = new QScrollArea(steps_);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  column->addWidget(scroll_, 1);
  column->addWidget(divider(steps_));
  auto* bar = new QWidget(steps_);
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(14, 14, 14, 14);
  auto* later = new QPushButton(qs(L("以后再说")), bar);
  connect(later, &QPushButton::clicked, this, [this] { onFinish_(); });
  barLayout->addWidget(later);
  barLayout->addStretch(1);
  back_ = new QPushButton(qs(L("上一步")), bar);
  connect(back_, &QPushButton::clicked, this, [this] { goTo(step_ - 1); });
  barLayout->addWidget(back_);
  forward_ = new QPushButton(bar);
  forward_->setDefault(true);
  forward_->setAutoDefault(true);
  connect(forward_, &QPushButton::clicked, this, [this] {
    if (step_ == GuideSteps::kStepCount - 1) {
      onFinish_();
    } else {
      goTo(step_ + 1);
    }
  });
  barLayout->addWidget(forward_);
  column->addWidget(bar);
  // Return is the forward button's key, but in the trial field it starts a new line.
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
      if (trial_->hasFocus()) {
        trial_->insertPlainText(QStringLiteral("\n"));
      } else if (stack_->currentWidget() == steps_) {
        forward_->click();
      }
    });
  }
  stack_->addWidget(steps_);

  completed_ = makeCompleted();
  stack_->addWidget(completed_);

  trial_ = new QPlainTextEdit(this);
  trial_->hide();
  trial_->setFont(pixelFont(15));
  trial_->setFixedHeight(90);
  connect(trial_, &QPlainTextEdit::textChanged, this, [this] {
    if (trialSuccess_) {
      trialSuccess_->setVisible(GuideSteps::trialTypedChinese(trial_->toPlainText().toStdString()));
    }
  });

  observer_ = prefs_.addObserver([this] { refresh(); });
  timer_ = new QTimer(this);
  timer_->setInterval(kTickMs);
  connect(timer_, &QTimer::timeout, this, [this] { tick(); });
  if (!stillImage_) timer_->start();
  refresh();
}

GuideView::~GuideView() { prefs_.removeObserver(observer_); }

bool GuideView::showsCompleted() const { return stack_->currentWidget() == completed_; }

bool GuideView::setupComplete() const {
  const auto facts = setup_->facts();
  const auto& state = prefs_.state();
  return GuideSteps::setupComplete({.installed = facts.installed(),
                                    .enabled = state.imeEnabled,
                                    .fcitx5Running = facts.fcitx5Running,
                                    .screenCapture = state.screenCapture,
                                    .accessibility = state.accessibility});
}

void GuideView::tick() {
  if (!GuideSteps::pollsOnTick(stillImage_, setupComplete(), step_)) return;
  prefs_.loadStatus();
  prefs_.command(AppCommand::status);
  // The install and the problems are read from the machine, which sends no change of its own.
  refresh();
}

void GuideView::goTo(int step) {
  step_ = std::clamp(step, 0, GuideSteps::kStepCount - 1);
  refresh();
}

std::string GuideView::contentKey() const {
  std::string key = std::to_string(step_);
  // Only what the step shows: a rebuild throws away what the user did in it (the import's
  // finished scan and choice, a failure note), and the status changes under every step.
  if (step_ == 0 || step_ == 2 || step_ == 3 || step_ == 5) return key;
  const auto& state = prefs_.state();
  const auto facts = setup_->facts();
  key += std::string(facts.installed() ? "i" : "-") + (state.imeEnabled ? "e" : "-") +
         (state.imeSelected ? "s" : "-") + (facts.fcitx5Running ? "f" : "-");
  if (step_ < 0 || step_ >= GuideSteps::kStepCount - 1) {
    for (const auto& issue : setup_->issues()) key += "|" + issue.title;
  }
  return key;
}

void GuideView::refresh() {
  stack_->setCurrentWidget(!stillImage_ && setupComplete() ? completed_ : steps_);
  back_->setVisible(step_ >= 1);
  forward_->setText(qs(step_ == GuideSteps::kStepCount - 1 ? L("开始使用") : L("下一步")));
  const std::string key = contentKey();
  if (key != shownKey_) {
    shownKey_ = key;
    rebuildContent();
  }
}

void GuideView::rebuildContent() {
  // The strip: every title when they fit the width, else the compact one.
  auto* holder = strip_->parentWidget();
  auto* fresh = new StepStrip(GuideSteps::titles(), step_, holder);
  // The layout hands back the old strip's item, which is the caller's to delete.
  delete holder->layout()->replaceWidget(strip_, fresh);
  strip_->deleteLater();
  strip_ = fresh;
  strip_->show();

  // The editor outlives every content, so the typed text stays when the user comes back.
  trial_->hide();
  trial_->setParent(this);
  trialSuccess_ = nullptr;
  if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
  // Made after the guide may have been shown: shown by hand.
  scroll_->setWidget(makeStep(scroll_));
  scroll_->widget()->show();
}

QWidget* GuideView::makeStep(QWidget* parent) {
  auto* content = new QWidget(parent);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(28, 28, 28, 28);
  column->setSpacing(12);
  switch (step_) {
    case 0:
      addWelcome(column);
      break;
    case 1:
      addEnable(column);
      break;
    case 2:
      addPermission(column, L("屏幕录制权限"),
                    L("帮我回复读取聊天窗口（只在你点「帮我回复」时截一次对话区域）、截图翻译要用。"
                      "截图只在本机识别文字。"));
      break;
    case 3:
      addPermission(column, L("辅助功能权限"),
                    L("选中翻译要读别的 App 里选中的文字。不开也能用截图翻译和其他功能。"));
      break;
    case GuideSteps::kTrialStep:
      addTrial(column);
      break;
    case 5:
      addImport(column);
      break;
    default:
      addDone(column);
      break;
  }
  column->addStretch(1);
  return content;
}

void GuideView::addWelcome(QVBoxLayout* column) {
  auto* parent = column->parentWidget();
  auto* header = new QHBoxLayout;
  header->setSpacing(14);
  header->addWidget(icon("zefra", 64, parent));
  auto* titles = new QVBoxLayout;
  titles->addWidget(label(L("欢迎使用 Zefra翻译输入法"), 22, QFont::Bold, parent));
  titles->addWidget(label(L("花 1 分钟完成设置"), 13, QFont::Normal, parent, true));
  header->addLayout(titles, 1);
  column->addLayout(header);
  struct Bullet {
    const char* icon;
    std::string title;
    std::string detail;
  };
  const Bullet bullets[] = {
      {"keyboard", L("打字又快又准"), L("整句、简拼、打错字、结合上文都能一次打对")},
      {"text-plus", L("边打边学英语"), L("候选词上方显示英文，上屏后整句翻译并可朗读")},
      {"bubbles", L("帮我回复"), L("按你的口吻写好回复，自动填进聊天输入框")},
      {"character-bubble", L("选中翻译 · 截图翻译"), L("选中文字点「译」，或按 ⌥⌘T 框选屏幕")},
  };
  for (const auto& bullet : bullets) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(icon(bullet.icon, 18, parent), 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(label(bullet.title, 13, QFont::DemiBold, parent));
    text->addWidget(label(bullet.detail, 12, QFont::Normal, parent, true));
    row->addLayout(text, 1);
    column->addLayout(row);
  }
  column->addWidget(label(L("接下来会检查输入法和权限，缺什么就告诉你怎么开。"), 13, QFont::Normal,
                          parent, true));
}

void GuideView::addEnable(QVBoxLayout* column) {
  auto* parent = column->parentWidget();
  const auto& state = prefs_.state();
  const auto step =
      GuideSteps::enableStep(setup_->imeInstalled(), state.imeEnabled, state.imeSelected);
  for (size_t i = 0; i < step.rows.size(); ++i) {
    const auto& row = step.rows[i];
    const auto actions = [this, action = row.action](QHBoxLayout* buttons, QVBoxLayout* under,
                                                     QWidget* owner) {
      using Action = GuideSteps::CheckRow::Action;
      if (action == Action::openSettings) {
        auto* open = button(L("打开键盘设置"), true, owner);
        auto* failed = failureNote(SetupState::settingsFailedNote(), owner);
        connect(open, &QPushButton::clicked, this,
                [this, failed] { failed->setVisible(!prefs_.openSettings("keyboard")); });
        buttons->addWidget(open);
        under->addWidget(failed);
      } else if (action == Action::selectIME) {
        addSwitchButton(buttons, under, owner);
      }
    };
    column->addWidget(checkRow(row.ok, row.title, row.detail, actions, parent));
    if (i == 0 && step.addSourcePictures) column->addWidget(new AddSourceSteps(parent));
  }
}

void GuideView::addSwitchButton(QHBoxLayout* buttons, QVBoxLayout* under, QWidget* owner) {
  auto* select = button(L("切换到 Zefra"), false, owner);
  auto* failed = failureNote(SetupState::switchFailedNote(), owner);
  connect(select, &QPushButton::clicked, this,
          [this, failed] { failed->setVisible(!setup_->selectIME()); });
  buttons->addWidget(select);
  under->addWidget(failed);
}

void GuideView::addPermission(QVBoxLayout* column, const std::string& title,
                              const std::string& why) {
  auto* parent = column->parentWidget();
  // X11 has no such permission: any program may read the screen and other programs' selection,
  // so the step is done from the start.
  column->addWidget(checkRow(true, title, why, nullptr, parent));
  column->addWidget(label(L("X11 桌面没有这项权限，不用设置。"), 12, QFont::Normal, parent, true));
}

void GuideView::addTrial(QVBoxLayout* column) {
  auto* parent = column->parentWidget();
  const bool selected = prefs_.state().imeSelected;
  column->addWidget(label(L("试一试"), 22, QFont::Bold, parent));
  column->addWidget(
      label(selected ? L("在下面打几个字：") : L("先切换到 Zefra，再在下面打几个字："), 13,
            QFont::Normal, parent, true));
  if (!selected) {
    const auto facts = setup_->facts();
    if (GuideSteps::canSwitch(facts.installed(), prefs_.state().imeEnabled, facts.fcitx5Running)) {
      auto* row = new QHBoxLayout;
      column->addLayout(row);
      addSwitchButton(row, column, parent);
      row->addStretch(1);
    } else {
      // fcitx5 would not take the request: say what comes first instead of a button that
      // does nothing.
      auto* why = failureNote(
          L("现在还切换不了：先完成「启用输入法」这一步，并确认 fcitx5 在运行。"), parent);
      why->setObjectName(QStringLiteral("cannotSwitch"));
      why->show();
      column->addWidget(why);
    }
  }
  trial_->setParent(parent);
  column->addWidget(trial_);
  trial_->show();
  struct Tip {
    const char* keys;
    std::string meaning;
  };
  const Tip tips[] = {
      {"wozhengzaikaihui", L("我正在开会（整句一次打对，候选上方有英文）")},
      {"xbhjzyaq", L("下班回家注意安全（只打首字母）")},
      {"jintain", L("今天（打错字母也能纠正）")},
      {"Shift / ⇪", L("切换中 / 英文")},
  };
  auto* tipColumn = new QVBoxLayout;
  tipColumn->setSpacing(5);
  for (const auto& tip : tips) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* keys = new QLabel(QString::fromUtf8(tip.keys), parent);
    QFont mono = pixelFont(12);
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    keys->setFont(mono);
    keys->setContentsMargins(6, 2, 6, 2);
    keys->setStyleSheet(QStringLiteral("background: rgba(127,127,127,0.14); border-radius: 4px;"));
    row->addWidget(keys);
    row->addWidget(label(tip.meaning, 12, QFont::Normal, parent, true), 1);
    tipColumn->addLayout(row);
  }
  column->addLayout(tipColumn);
  trialSuccess_ = label("✓ " + L("打出中文了，输入法工作正常"), 13, QFont::DemiBold, parent);
  QPalette green = trialSuccess_->palette();
  green.setColor(QPalette::WindowText, brand());
  trialSuccess_->setPalette(green);
  trialSuccess_->setVisible(GuideSteps::trialTypedChinese(trial_->toPlainText().toStdString()));
  column->addWidget(trialSuccess_);
}

void GuideView::addImport(QVBoxLayout* column) {
  auto* parent = column->parentWidget();
  if (const auto& factory = importFactory()) {
    if (QWidget* section = factory(prefs_, parent)) {
      column->addWidget(section);
      return;
    }
  }
  column->addWidget(label(L("导入记忆"), 22, QFont::Bold, parent));
  column->addWidget(label(L("这一页即将推出"), 13, QFont::Normal, parent, true));
}

void GuideView::addDone(QVBoxLayout* column) {
  auto* parent = column->parentWidget();
  const auto issues = setup_->issues();
  column->addWidget(
      label(issues.empty() ? L("全部设置好了") : L("基本设置完成"), 22, QFont::Bold, parent));
  if (issues.empty()) {
    column->addWidget(
        label(L("现在可以在任何 App 里用 Zefra 打字了。"), 13, QFont::Normal, parent, true));
  } else {
    column->addWidget(label(
        L("还有 %lld 项可以之后再处理，首页会一直提醒：", static_cast<long long>(issues.size())),
        13, QFont::Normal, parent, true));
    for (const auto& issue : issues) {
      column->addWidget(label("· " + issue.title, 13, QFont::Normal, parent));
    }
  }
  auto* tipsTitle = label(L("小技巧"), 14, QFont::DemiBold, parent);
  tipsTitle->setContentsMargins(0, 6, 0, 0);
  column->addWidget(tipsTitle);
  column->addWidget(label(
      L("· 光标在聊天软件空的输入框里，会浮出「帮我回复」（随时可按 ⌃⇧R）\n"
        "· 选中任意文字点「翻译」（在输入框里选中的可以直接替换成译文，也可以单按 ⌘ "
        "原地翻译替换）；打完一句单按 ⌘ 整句翻成英文；按 ⌥⌘T 或点屏幕上的绿色悬浮球截图翻译\n"
        "· 打完一句会自动弹出整句英文翻译；不需要可按 ⌃⇧T "
        "关掉，「打字」设置和输入法菜单里也能关。想多学英语，还可以打开「英文显示在中文下方」"),
      13, QFont::Normal, parent, true));
}

QWidget* GuideView::makeCompleted() {
  auto* view = new QWidget(stack_);
  auto* column = new QVBoxLayout(view);
  column->setSpacing(16);
  column->addStretch(1);
  auto* seal = new CheckMark(true, view, 48);
  column->addWidget(seal, 0, Qt::AlignHCenter);
  auto* title = label(L("引导已完成"), 22, QFont::Bold, view);
  title->setAlignment(Qt::AlignHCenter);
  column->addWidget(title);
  auto* note = label(L("Zefra翻译输入法已启用，所需权限均已开启，可以直接使用。"), 13,
                     QFont::Normal, view, true);
  note->setAlignment(Qt::AlignHCenter);
  column->addWidget(note);
  auto* home = button(L("返回首页"), true, view);
  connect(home, &QPushButton::clicked, this, [this] { onFinish_(); });
  column->addWidget(home, 0, Qt::AlignHCenter);
  column->addStretch(1);
  return view;
}

}  // namespace torvik
