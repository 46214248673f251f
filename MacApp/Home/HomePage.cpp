#include "MacApp/Home/HomePage.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "IMECore/L10n/L10n.h"
#include "MacApp/FeatureDemos/DemoPieces.h"
#include "MacApp/FeatureDemos/FeatureDemos.h"
#include "MacApp/Settings/Prefs.h"
#include "MacApp/Views/Brand.h"
#include "MacApp/Views/PageRegistry.h"
#include "MacApp/Views/UpdateViews.h"

namespace torvik {
namespace {

QString qt(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QColor foreground(const QWidget& widget, double opacity) {
  QColor colour = widget.palette().color(QPalette::WindowText);
  colour.setAlphaF(static_cast<float>(opacity));
  return colour;
}

QLabel* label(std::string_view text, const QFont& font, QWidget* parent, bool secondary = false) {
  auto* view = new QLabel(qt(text), parent);
  view->setFont(font);
  view->setTextFormat(Qt::PlainText);
  if (secondary) view->setForegroundRole(QPalette::PlaceholderText);
  return view;
}

IssuesCardFactory& issuesCardFactory() {
  static IssuesCardFactory factory;
  return factory;
}

// The play symbol over the top-trailing corner of a resting demo; it follows its parent's size.
class PlaySymbol final : public QWidget {
 public:
  static constexpr int kSide = 15;
  static constexpr int kMargin = 7;

  explicit PlaySymbol(QWidget* demo) : QWidget(demo) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(kSide, kSide);
    demo->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      move(parentWidget()->width() - kMargin - kSide, kMargin);
    }
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    DemoPieces::paintSymbol(painter, DemoPieces::Symbol::play, QRectF(0, 0, kSide, kSide),
                            foreground(*this, 0.55 * 0.55));
  }
};

// The badge "新" on a capsule of the accent colour.
class NewBadge final : public QLabel {
 public:
  explicit NewBadge(QWidget* parent) : QLabel(qt(L("新")), parent) {
    setFont(brandFont(10, QFont::Bold));
    setContentsMargins(5, 1, 5, 1);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, Qt::white);
    setPalette(colours);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    {
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(brand());
      painter.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
    }
    QLabel::paintEvent(event);
  }
};

// A key in a shortcut row: monospaced on a faint rounded backing.
class KeyLabel final : public QLabel {
 public:
  KeyLabel(std::string_view key, QWidget* parent) : QLabel(qt(key), parent) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(brandFont(12).pointSize());
    font.setWeight(QFont::DemiBold);
    setFont(font);
    setContentsMargins(8, 3, 8, 3);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    {
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(foreground(*this, 0.07));
      const QSize text = sizeHint();
      painter.drawRoundedRect(QRectF(0, 0, text.width(), height()), 5, 5);
    }
    QLabel::paintEvent(event);
  }
};

}  // namespace

// The cards in as many columns as fit, each row as tall as its tallest card's content at the
// column width, so no description is ever cut.
class FeatureGrid final : public QWidget {
 public:
  static constexpr int kSpacing = 14;

  explicit FeatureGrid(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  void add(FeatureCard* card) { cards_.push_back(card); }
  [[nodiscard]] int columns() const { return HomePage::gridColumns(width()); }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return place(width, false); }
  QSize sizeHint() const override { return {614, heightForWidth(614)}; }
  QSize minimumSizeHint() const override { return {0, 0}; }

 protected:
  void resizeEvent(QResizeEvent*) override { place(width(), true); }

 private:
  // The height the cards take at `width`; with `apply`, the cards are put in place.
  int place(int width, bool apply) const {
    const int columns = HomePage::gridColumns(width);
    const int column = std::max(1, (width - (columns - 1) * kSpacing) / columns);
    int y = 0;
    for (size_t first = 0; first < cards_.size(); first += static_cast<size_t>(columns)) {
      const size_t end = std::min(cards_.size(), first + static_cast<size_t>(columns));
      int height = 0;
      for (size_t i = first; i < end; ++i) {
        height = std::max(height, cards_[i]->heightForWidth(column));
      }
      if (apply) {
        for (size_t i = first; i < end; ++i) {
          const int x = static_cast<int>(i - first) * (column + kSpacing);
          cards_[i]->setGeometry(x, y, column, height);
        }
      }
      y += height + kSpacing;
    }
    return std::max(0, y - kSpacing);
  }

  std::vector<FeatureCard*> cards_;
};

CardButton::CardButton(QWidget* parent) : QAbstractButton(parent) {
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QSize CardButton::sizeHint() const { return layout() ? layout()->sizeHint() : QSize(300, 100); }

QSize CardButton::minimumSizeHint() const {
  return layout() ? layout()->minimumSize() : QSize(100, 40);
}

bool CardButton::hasHeightForWidth() const { return layout() && layout()->hasHeightForWidth(); }

int CardButton::heightForWidth(int width) const {
  return layout() ? layout()->totalHeightForWidth(width) : -1;
}

void CardButton::setLit(bool lit) {
  if (lit == lit_) return;
  lit_ = lit;
  update();
}

void CardButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(foreground(*this, lit_ ? 0.07 : 0.04));
  painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

FeatureCard::FeatureCard(Content content, std::function<void()> action, QWidget* parent,
                         std::shared_ptr<const platform::Clock> clock)
    : CardButton(parent), title_(std::move(content.title)), clock_(std::move(clock)) {
  setObjectName(qt(title_));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(10);
  demo_ = new DemoLoop(std::move(content.demo), this, clock_);
  playSymbol_ = new PlaySymbol(demo_);
  column->addWidget(demo_);

  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(6);
  auto* title = label(title_, brandFont(14, QFont::DemiBold), this);
  // A long title in a narrow column wraps rather than being cut.
  title->setWordWrap(true);
  titleRow->addWidget(title);
  if (content.isNew) titleRow->addWidget(new NewBadge(this), 0, Qt::AlignVCenter);
  titleRow->addStretch(1);
  column->addLayout(titleRow);

  auto* detail = label(content.detail, brandFont(12), this, true);
  detail->setWordWrap(true);
  column->addWidget(detail);
  column->addStretch(1);
  connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

bool FeatureCard::playSymbolShown() const { return !playSymbol_->isHidden(); }

void FeatureCard::enterEvent(QEnterEvent* event) {
  CardButton::enterEvent(event);
  setHoverSince(clock_->monotonic());
}

void FeatureCard::leaveEvent(QEvent* event) {
  CardButton::leaveEvent(event);
  setHoverSince(std::nullopt);
}

void FeatureCard::setHoverSince(std::optional<double> since) {
  hoverSince_ = since;
  demo_->setPlayingSince(since);
  playSymbol_->setHidden(since.has_value());
  setLit(since.has_value());
}

std::vector<HomePage::Feature> HomePage::features() {
  const auto selection =
      QString::fromUtf8(FeatureDemos::kSelectionText.data(),
                        static_cast<qsizetype>(FeatureDemos::kSelectionText.size()));
  return {
      {L("单按 ⌘，把英文打进去"), Page::typing, true,
       L("打拼音时候选词上面会显示英文，单按一下 ⌘ 就把英文打进输入框，不会拼的单词用中文拼出来。"
         "打完一整句再单按 ⌘，整句翻成英文替换掉。在输入框里选中一段文字再单按 ⌘，"
         "选中的直接翻译并替换；再按一下换回原文。"),
       scene(CommandEnglishDemo{})},
      {L("中文里直接联想英文"), Page::typing, true,
       L("打 cod 联想出 code、Codex，打 wifi 出 WiFi；ppt、kpi 这类常用缩写自动大写。"),
       scene(EnglishSuggestDemo{})},
      {L("选中文字：翻译 · 回复 · 总结"), Page::translate, true,
       L("选中网页、邮件、文档里的文字，旁边浮出小条：翻译，按你的口吻回复，或用大白话总结。"
         "在输入框里选中的，翻译后点「替换」直接换成译文；译文里的英文单词点一下查意思。"),
       scene(SelectionDemo{selection})},
      {L("截图时自动弹出"), Page::translate, true,
       L("用微信、QQ、飞书、Snipaste 或系统截图，框好选区旁边就浮出：翻译、提取文字、总结。"
         "看不懂的英文截个图就行。"),
       scene(ScreenshotDemo{})},
      {L("帮我回复"), Page::reply, false,
       L("光标在聊天软件空的输入框里，旁边就浮出「帮我回复」（也可以按 ⌃⇧R）。"
         "AI 看懂谁说了什么（最后一条是你发的就帮你接着说），按你的口吻写好填进输入框；‹ › "
         "换一条。"),
       scene(ReplyDemo{FeatureDemos::sampleReplies()})},
      {L("打字又快又准 · 边打边学英语"), Page::typing, false,
       L("整句、简拼、打错字都能一次打对，新收录 9000 多个热词、人名、品牌、景点。"
         "上屏后自动整句翻译，可朗读、可拖开；不需要可按 ⌃⇧T 关掉。"),
       scene(TypingDemo{})},
  };
}

void HomePage::setIssuesCardFactory(IssuesCardFactory factory) {
  issuesCardFactory() = std::move(factory);
}

int HomePage::gridColumns(int contentWidth) {
  constexpr int kMinimumColumn = 300, kSpacing = 14;
  return std::max(1, (contentWidth + kSpacing) / (kMinimumColumn + kSpacing));
}

HomePage::HomePage(Prefs& prefs, std::function<void(Page)> go, QWidget* parent)
    : QWidget(parent), go_(std::move(go)) {
  setObjectName(QStringLiteral("home"));
  // Fires on the main loop whatever the user does meanwhile; runs only while the page is shown.
  statusTimer_.setInterval(3000);
  statusTimer_.setTimerType(Qt::PreciseTimer);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(scroll);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(28, 28, 28, 28);
  column->setSpacing(22);

  column->addWidget(makeHeader(content));
  column->addWidget(new UpdateBanner(prefs, content));
  if (const auto& factory = issuesCardFactory()) {
    issuesCard_ =
        factory(IssuesCardContext{prefs, [this] { go_(Page::guide); }, &statusTimer_}, content);
    if (issuesCard_) column->addWidget(issuesCard_);
  }
  column->addWidget(label(L("功能"), brandFont(15, QFont::DemiBold), content));

  grid_ = new FeatureGrid(content);
  for (auto& feature : features()) {
    auto* card = new FeatureCard(
        {feature.id, feature.isNew, feature.detail, std::move(feature.demo)},
        [this, page = feature.page] { go_(page); }, grid_);
    cards_.push_back(card);
    grid_->add(card);
  }
  column->addWidget(grid_);

  column->addWidget(makeStyleCard(content));
  column->addWidget(label(L("常用快捷键"), brandFont(15, QFont::DemiBold), content));
  column->addWidget(makeShortcuts(content));
  column->addStretch(1);
  scroll->setWidget(content);
  outer->addWidget(scroll);
}

int HomePage::columns() const { return grid_->columns(); }

QWidget* HomePage::makeHeader(QWidget* parent) {
  auto* header = new QWidget(parent);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(16);
  auto* icon = new QLabel(header);
  const QIcon appIcon = QApplication::windowIcon().isNull()
                            ? QIcon(QStringLiteral(":/zefra/icons/zefra.svg"))
                            : QApplication::windowIcon();
  icon->setPixmap(appIcon.pixmap(72, 72));
  icon->setFixedSize(72, 72);
  row->addWidget(icon);
  auto* names = new QVBoxLayout;
  names->setSpacing(4);
  names->addStretch(1);
  // Both lines wrap: unwrapped, the longer languages' subtitle widened the whole page past the
  // window and cut the cards at its right.
  for (auto* line : {label(L("Zefra翻译输入法"), brandFont(26, QFont::Bold), header),
                     label(L("打中文顺手学英语，聊天回复更得体"), brandFont(15), header, true)}) {
    line->setWordWrap(true);
    names->addWidget(line);
  }
  names->addStretch(1);
  row->addLayout(names, 1);
  return header;
}

QWidget* HomePage::makeStyleCard(QWidget* parent) {
  class StyleCard final : public CardButton {
   public:
    explicit StyleCard(QWidget* parent) : CardButton(parent) {
      setObjectName(QStringLiteral("styleCard"));
      auto* row = new QHBoxLayout(this);
      row->setContentsMargins(14, 14, 14, 14);
      row->setSpacing(12);
      auto* symbol = new QWidget(this);
      symbol->setFixedSize(26, 26);
      symbol->installEventFilter(this);
      symbol_ = symbol;
      row->addWidget(symbol, 0, Qt::AlignTop);
      auto* texts = new QVBoxLayout;
      texts->setSpacing(4);
      texts->addWidget(label(L("说话风格记忆"), brandFont(14, QFont::DemiBold), this));
      auto* detail = label(
          L("记住你在聊天里怎么说话（口头禅、长短、标点），帮我回复和选中回复都像你本人打的。"),
          brandFont(12), this, true);
      detail->setWordWrap(true);
      texts->addWidget(detail);
      row->addLayout(texts, 1);
    }

   protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (watched == symbol_ && event->type() == QEvent::Paint) {
        QPainter painter(symbol_);
        DemoPieces::paintSymbol(painter, DemoPieces::Symbol::person, QRectF(3, 0, 20, 20), brand());
        return true;
      }
      return false;
    }

   private:
    QWidget* symbol_ = nullptr;
  };
  auto* card = new StyleCard(parent);
  connect(card, &QAbstractButton::clicked, this, [this] { go_(Page::style); });
  styleCard_ = card;
  return card;
}

QWidget* HomePage::makeShortcuts(QWidget* parent) {
  struct Row {
    std::string key;
    std::string label;
  };
  // Keys with words in them are interface texts; the others are key symbols, written the same
  // in every language (the lookup only names them as this keyboard does).
  const Row rows[] = {
      {L("Shift / ⇪"), L("切换中 / 英")},
      {L("1–9 · 空格"), L("选词 · 上屏首选")},
      {L("单按 ⌘"), L("打拼音时，把候选上的英文打进输入框；打完一句再按，整句翻成英文替换；选中文字"
                      "时按，把选中的翻译并替换")},
      {L("- / ="), L("翻页")},
      {L("⌘⌫"), L("删除选错的记忆")},
      {L("⌃⇧R"), L("帮我回复（Esc 撤回填进去的回复）")},
      {L("⌃⇧T"), L("开关上屏后整句翻译")},
      {L("⌥⌘T"), L("截图翻译")},
  };
  auto* list = new QWidget(parent);
  list->setObjectName(QStringLiteral("shortcuts"));
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  for (const auto& row : rows) {
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    auto* key = new KeyLabel(row.key, list);
    key->setObjectName(QStringLiteral("shortcutKey"));
    key->setMinimumWidth(110);
    line->addWidget(key, 0, Qt::AlignVCenter);
    auto* text = label(row.label, brandFont(13), list, true);
    text->setWordWrap(true);
    line->addWidget(text, 1, Qt::AlignVCenter);
    column->addLayout(line);
  }
  return list;
}

void HomePage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  statusTimer_.start();
}

void HomePage::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  statusTimer_.stop();
}

void registerHomePage() {
  PageRegistry::add(Page::home, [](const PageContext& context, QWidget* parent) -> QWidget* {
    return new HomePage(context.prefs, context.go, parent);
  });
}

}  // namespace torvik
