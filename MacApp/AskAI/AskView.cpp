#include "MacApp/AskAI/AskView.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "IMECore/L10n/L10n.h"
#include "IMECore/Text/Text.h"
#include "MacApp/AskAI/AnswerWebView.h"
#include "MacApp/AskAI/AskRendering.h"
#include "MacApp/AskAI/AskViewText.h"
#include "MacApp/AskActions/AskActionRow.h"
#include "MacApp/PagePreview/PagePreviewBlock.h"
#include "MacApp/Views/Brand.h"

namespace torvik {

namespace {

QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString secondaryStyle() { return QStringLiteral("color: %1;").arg(secondaryTextColor()); }

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setStyleSheet(QStringLiteral("color: rgba(0,0,0,0.12);"));
  return line;
}

// Plain text: questions, tool labels and failures are shown as they are, so markup in them can
// neither hide nor restyle any of it.
QLabel* label(QWidget* parent, int points, QFont::Weight weight = QFont::Normal) {
  auto* out = new QLabel(parent);
  out->setFont(brandFont(points, weight));
  out->setTextFormat(Qt::PlainText);
  return out;
}

}  // namespace

// The answer's parts: an answer web view for each Markdown part, a preview card for each page.
class AnswerBlock final : public QWidget {
 public:
  explicit AnswerBlock(QWidget* parent) : QWidget(parent) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);
  }

  void show(std::string_view answer, bool done, const std::function<void()>& grew) {
    const auto parts = AskRendering::parts(answer, done);
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i < rows_.size() && kinds_[i] != parts[i].page) {
        while (rows_.size() > i) {
          delete rows_.back();
          rows_.pop_back();
          kinds_.pop_back();
        }
      }
      if (i == rows_.size()) {
        QWidget* row = parts[i].page ? static_cast<QWidget*>(pagePreview(grew))
                                     : static_cast<QWidget*>(markdownView(this, grew));
        layout_->addWidget(row);
        rows_.push_back(row);
        kinds_.push_back(parts[i].page);
      }
      if (parts[i].page) {
        static_cast<PagePreviewBlock*>(rows_[i])->show(parts[i].text, parts[i].complete);
      } else {
        static_cast<AnswerWebView*>(rows_[i])->show(parts[i].text);
      }
    }
    while (rows_.size() > parts.size()) {
      delete rows_.back();
      rows_.pop_back();
      kinds_.pop_back();
    }
  }

  // The first page's preview card, where a finished answer that holds a page is scrolled to.
  [[nodiscard]] QWidget* firstPage() const {
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (kinds_[i]) return rows_[i];
    }
    return nullptr;
  }

  [[nodiscard]] bool settled() const {
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (kinds_[i] ? !static_cast<const PagePreviewBlock*>(rows_[i])->settled()
                    : !markdownSettled(rows_[i])) {
        return false;
      }
    }
    return true;
  }

 private:
  static AnswerWebView* markdownView(QWidget* parent, const std::function<void()>& grew) {
    auto* view = new AnswerWebView(&AskRendering::html, parent);
    QObject::connect(view, &AnswerWebView::contentHeightChanged, view, [grew](int) {
      if (grew) grew();
    });
    return view;
  }
  static bool markdownSettled(const QWidget* row) {
    const auto* view = static_cast<const AnswerWebView*>(row);
    return view->loaded() && view->shownHTML().has_value();
  }

  // The page's source, while it streams or when asked for, shows as the answer's own code block.
  PagePreviewBlock* pagePreview(const std::function<void()>& grew) {
    auto* card = new PagePreviewBlock(
        {.make = [grew](QWidget* parent) -> QWidget* { return markdownView(parent, grew); },
         .show = [](QWidget* view,
                    std::string_view markdown) { static_cast<AnswerWebView*>(view)->show(markdown); },
         .settled = &markdownSettled},
        this);
    QObject::connect(card, &PagePreviewBlock::heightChanged, card, [grew] {
      if (grew) grew();
    });
    return card;
  }

  QVBoxLayout* layout_;
  std::vector<QWidget*> rows_;
  std::vector<bool> kinds_;
};

// One question with its failure, answer or waiting line.
class AskTurnView final : public QWidget {
 public:
  AskTurnView(AskModel& model, const AskView::Actions& actions, QWidget* parent)
      : QWidget(parent), model_(model), actions_(actions) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* questionRow = new QHBoxLayout();
    questionRow->addSpacing(40);
    questionRow->addStretch(1);
    question_ = label(this, 13);
    question_->setWordWrap(true);
    question_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QColor tint = brand();
    tint.setAlphaF(0.12f);
    question_->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px; padding: 7px 10px;")
                                 .arg(tint.name(QColor::HexArgb)));
    questionRow->addWidget(question_);
    layout->addLayout(questionRow);

    failure_ = label(this, 12);
    failure_->setWordWrap(true);
    failure_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    failure_->setStyleSheet(QStringLiteral("color: #ff3b30;"));
    layout->addWidget(failure_);

    answer_ = new AnswerBlock(this);
    layout->addWidget(answer_);

    actionRows_ = new QWidget(this);
    actionRowsLayout_ = new QVBoxLayout(actionRows_);
    actionRowsLayout_->setContentsMargins(0, 0, 0, 0);
    actionRowsLayout_->setSpacing(6);
    layout->addWidget(actionRows_);

    sources_ = new QWidget(this);
    sourcesLayout_ = new QVBoxLayout(sources_);
    sourcesLayout_->setContentsMargins(0, 0, 0, 0);
    sourcesLayout_->setSpacing(3);
    layout->addWidget(sources_);

    copy_ = new QToolButton(this);
    copy_->setAutoRaise(true);
    copy_->setFont(brandFont(11));
    copy_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    copy_->setStyleSheet(secondaryStyle());
    QObject::connect(copy_, &QToolButton::clicked, this, [this] { copyAnswer(); });
    layout->addWidget(copy_, 0, Qt::AlignLeft);

    waiting_ = new QWidget(this);
    auto* waitingRow = new QHBoxLayout(waiting_);
    waitingRow->setContentsMargins(0, 0, 0, 0);
    waitingRow->setSpacing(6);
    auto* spinner = new QProgressBar(waiting_);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(28, 6);
    waitingRow->addWidget(spinner);
    waitingText_ = label(waiting_, 12);
    waitingText_->setStyleSheet(secondaryStyle());
    waitingRow->addWidget(waitingText_);
    waitingRow->addStretch(1);
    layout->addWidget(waiting_);
    ticker_ = new QTimer(this);
    ticker_->setInterval(1000);
    QObject::connect(ticker_, &QTimer::timeout, this, [this] { tick(); });
  }

  void update(const AskTurn& turn, const std::function<void()>& grew) {
    id_ = turn.id;
    answerText_ = turn.answer;
    startedAt_ = turn.startedAt;
    question_->setText(qs(turn.question));
    const bool failed = turn.failed.has_value();
    const bool answered = !failed && !turn.answer.empty();
    failure_->setVisible(failed);
    if (failed) failure_->setText(qs(*turn.failed));
    answer_->setVisible(answered);
    if (answered) answer_->show(turn.answer, turn.done, grew);
    actionRows_->setVisible(answered && !turn.actions.empty());
    if (answered) showActions(turn);
    const bool extras = answered && turn.done && (turn.toolLabel || !turn.sources.empty());
    sources_->setVisible(extras);
    if (extras && (turn.toolLabel != drawnTool_ || turn.sources != drawnSources_)) {
      drawSources(turn);
    }
    copy_->setVisible(answered && turn.done);
    copy_->setText(model_.copiedID() == turn.id ? QStringLiteral("✓ ") + qs(L("已复制"))
                                                : qs(L("复制")));
    const bool waiting = !failed && !answered;
    waiting_->setVisible(waiting);
    if (waiting && !ticker_->isActive()) {
      tick();
      ticker_->start();
    } else if (!waiting) {
      ticker_->stop();
    }
  }

  [[nodiscard]] QWidget* firstPage() const {
    return answer_->isVisible() ? answer_->firstPage() : nullptr;
  }
  [[nodiscard]] bool settled() const { return !answer_->isVisible() || answer_->settled(); }

 private:
  void tick() {
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000;
    waitingText_->setText(qs(AskViewText::waiting(now - startedAt_)));
  }

  // One row per action item, in the items' order; a row is kept while its item is.
  void showActions(const AskTurn& turn) {
    for (size_t i = 0; i < turn.actions.size(); ++i) {
      const AskActionItem& item = turn.actions[i];
      if (i < rows_.size() && rows_[i]->item().id != item.id) {
        while (rows_.size() > i) {
          delete rows_.back();
          rows_.pop_back();
        }
      }
      if (i == rows_.size()) {
        AskModel& model = model_;
        auto* row = new AskActionRow(
            {.onSend = [&model, turn = turn.id, id = item.id](bool send) {
               model.sendMessage(turn, id, send);
             },
             .onCancel = [&model, turn = turn.id, id = item.id] {
               model.update(turn, id,
                            {.kind = AskActionState::Kind::failed, .message = L("已取消，没发")});
             }},
            actionRows_);
        actionRowsLayout_->addWidget(row);
        rows_.push_back(row);
      }
      rows_[i]->show(item);
    }
    while (rows_.size() > turn.actions.size()) {
      delete rows_.back();
      rows_.pop_back();
    }
  }

  void drawSources(const AskTurn& turn) {
    drawnTool_ = turn.toolLabel;
    drawnSources_ = turn.sources;
    while (auto* item = sourcesLayout_->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    if (turn.toolLabel) {
      auto* tool = label(sources_, 11);
      tool->setStyleSheet(secondaryStyle());
      tool->setText(QStringLiteral("🌐 ") + qs(*turn.toolLabel));
      sourcesLayout_->addWidget(tool);
    }
    const std::string base = actions_.serviceBaseURL ? actions_.serviceBaseURL() : "";
    for (size_t i = 0; i < turn.sources.size() && i < 4; ++i) {
      const auto link = AskViewText::sourceLink(turn.sources[i], base);
      auto* button = new QToolButton(sources_);
      button->setAutoRaise(true);
      button->setFont(brandFont(11));
      button->setStyleSheet(QStringLiteral("color: %1; text-align: left;").arg(brand().name()));
      const QFontMetrics metrics(button->font());
      // A title's "&" is text, not a shortcut key; a tooltip would take the address as markup.
      button->setText(metrics.elidedText(qs(link.label), Qt::ElideRight, 380)
                          .replace(u'&', QStringLiteral("&&")));
      button->setToolTip(Qt::convertFromPlainText(qs(link.destination), Qt::WhiteSpaceNoWrap));
      QObject::connect(button, &QToolButton::clicked, this, [this, destination = link.destination] {
        if (actions_.count) actions_.count("ask.link");
        if (destination.empty()) return;
        if (actions_.openURL) {
          actions_.openURL(destination);
        } else {
          QDesktopServices::openUrl(QUrl(qs(destination)));
        }
      });
      sourcesLayout_->addWidget(button, 0, Qt::AlignLeft);
    }
  }

  void copyAnswer() {
    QApplication::clipboard()->setText(qs(answerText_));
    model_.setCopiedID(id_);
    if (actions_.count) actions_.count("ask.copy");
  }

  AskModel& model_;
  const AskView::Actions& actions_;
  std::string id_;
  std::string answerText_;
  double startedAt_ = 0;
  std::optional<std::string> drawnTool_;
  std::vector<AskSource> drawnSources_;
  QLabel* question_;
  QLabel* failure_;
  AnswerBlock* answer_;
  QWidget* actionRows_;
  QVBoxLayout* actionRowsLayout_;
  std::vector<AskActionRow*> rows_;
  QWidget* sources_;
  QVBoxLayout* sourcesLayout_;
  QToolButton* copy_;
  QWidget* waiting_;
  QLabel* waitingText_;
  QTimer* ticker_;
};

AskView::AskView(AskModel& model, Actions actions, QWidget* parent)
    : QWidget(parent), model_(model), actions_(std::move(actions)) {
  if (!actions_.clock) actions_.clock = platform::Clock::system();
  setMinimumSize(380, 260);
  setAutoFillBackground(true);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  header_ = new QWidget(this);
  auto* headerRow = new QHBoxLayout(header_);
  headerRow->setContentsMargins(14, 12, 14, 8);
  headerRow->setSpacing(6);
  auto* sparkles = label(header_, 13);
  sparkles->setText(QStringLiteral("✦"));
  sparkles->setStyleSheet(QStringLiteral("color: %1;").arg(brand().name()));
  headerRow->addWidget(sparkles);
  title_ = label(header_, 13, QFont::DemiBold);
  headerRow->addWidget(title_);
  headerRow->addStretch(1);
  escHint_ = label(header_, 11);
  escHint_->setStyleSheet(QStringLiteral("color: rgba(128,128,128,0.7);"));
  headerRow->addWidget(escHint_);
  closeButton_ = new QToolButton(header_);
  closeButton_->setAutoRaise(true);
  closeButton_->setFont(brandFont(11, QFont::DemiBold));
  closeButton_->setText(QStringLiteral("✕"));
  closeButton_->setStyleSheet(secondaryStyle());
  connect(closeButton_, &QToolButton::clicked, this, [this] {
    if (actions_.close) actions_.close();
  });
  headerRow->addWidget(closeButton_);
  root->addWidget(header_);
  root->addWidget(divider(this));

  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(scroll_);
  turnsLayout_ = new QVBoxLayout(content);
  turnsLayout_->setContentsMargins(14, 14, 14, 14);
  turnsLayout_->setSpacing(14);
  emptyHint_ = label(content, 12);
  emptyHint_->setWordWrap(true);
  emptyHint_->setStyleSheet(secondaryStyle());
  turnsLayout_->addWidget(emptyHint_);
  turnsLayout_->addStretch(1);
  scroll_->setWidget(content);
  // Content that grows after a drawing (a new turn laid out, an answer measured) stays in sight
  // while the view follows the newest text.
  connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
    if (following_) {
      scroll_->verticalScrollBar()->setValue(maximum);
    } else if (pageAnchor_) {
      if (const auto top = pageTop(*pageAnchor_)) scroll_->verticalScrollBar()->setValue(*top);
    }
  });
  root->addWidget(scroll_, 1);
  root->addWidget(divider(this));

  auto* inputRow = new QHBoxLayout();
  inputRow->setContentsMargins(14, 10, 14, 10);
  inputRow->setSpacing(8);
  field_ = new QPlainTextEdit(this);
  field_->setFont(brandFont(13));
  field_->setFrameShape(QFrame::NoFrame);
  field_->setTabChangesFocus(true);
  field_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  field_->installEventFilter(this);
  const int line = QFontMetrics(field_->font()).lineSpacing();
  field_->setFixedHeight(line + 10);
  connect(field_, &QPlainTextEdit::textChanged, this, [this, line] {
    // Grows from one line to four.
    const int lines = std::clamp(static_cast<int>(field_->document()->size().height()), 1, 4);
    field_->setFixedHeight(lines * line + 10);
    model_.setDraft(field_->toPlainText().toStdString());
    updateSendButton();
  });
  inputRow->addWidget(field_, 1, Qt::AlignBottom);
  sendButton_ = new QToolButton(this);
  sendButton_->setAutoRaise(true);
  sendButton_->setFont(brandFont(18));
  sendButton_->setText(QStringLiteral("⬆"));
  connect(sendButton_, &QToolButton::clicked, this, &AskView::send);
  inputRow->addWidget(sendButton_, 0, Qt::AlignBottom);
  root->addLayout(inputRow);

  pacing_ = new QTimer(this);
  pacing_->setSingleShot(true);
  pacing_->setInterval(kPacingMilliseconds);
  connect(pacing_, &QTimer::timeout, this, &AskView::refresh);
  observer_ = model_.observe([this] {
    if (!pacing_->isActive()) pacing_->start();
  });
  languageObserver_ = L10n::addObserver([this](const std::string&) {
    retranslate();
    refresh();
  });
  retranslate();
  refresh();
}

AskView::~AskView() {
  model_.unobserve(observer_);
  L10n::removeObserver(languageObserver_);
}

void AskView::retranslate() {
  title_->setText(qs(L("问 AI")));
  escHint_->setText(qs(L("Esc 关闭")));
  closeButton_->setToolTip(qs(L("关闭")));
  emptyHint_->setText(qs(L("在下面打字提问，回车发送。下次也可以选中一段文字，在弹出的小工具栏里点「问 AI」直接问。")));
  field_->setPlaceholderText(qs(L("接着问…")));
  sendButton_->setToolTip(qs(L("发送")));
}

void AskView::updateSendButton() {
  const bool ready =
      !text::trimWhitespaceAndNewlines(model_.draft()).empty() && !model_.busy();
  sendButton_->setEnabled(!model_.busy());
  sendButton_->setStyleSheet(ready ? QStringLiteral("color: %1;").arg(brand().name())
                                   : QStringLiteral("color: rgba(128,128,128,0.8);"));
}

int AskView::pacingInterval() const { return pacing_->interval(); }

void AskView::refresh() {
  pacing_->stop();
  ++drawings_;
  const double started = actions_.clock->monotonic();
  const auto& turns = model_.turns();
  emptyHint_->setVisible(turns.empty());
  // Views of turns that are gone.
  for (auto it = turnViews_.begin(); it != turnViews_.end();) {
    const bool kept = std::ranges::any_of(turns, [&](const AskTurn& t) { return t.id == it->first; });
    if (kept) {
      ++it;
    } else {
      delete it->second;
      it = turnViews_.erase(it);
    }
  }
  const auto grew = [this] {
    if (following_) scrollToBottom();
  };
  for (size_t i = 0; i < turns.size(); ++i) {
    auto& view = turnViews_[turns[i].id];
    if (!view) {
      view = new AskTurnView(model_, actions_, scroll_->widget());
      // Before the stretch that keeps the turns at the top.
      turnsLayout_->insertWidget(static_cast<int>(i) + 1, view);
    }
    view->update(turns[i], grew);
  }
  if (model_.draft() != field_->toPlainText().toStdString()) {
    const QSignalBlocker blocker(field_);
    field_->setPlainText(qs(model_.draft()));
  }
  updateSendButton();

  const bool countChanged = turns.size() != drawnTurns_;
  const std::string newestAnswer = turns.empty() ? "" : turns.back().answer;
  const bool newestDone = !turns.empty() && turns.back().done;
  if (countChanged || newestAnswer != drawnAnswer_) {
    following_ = true;
    pageAnchor_.reset();
    scrollToBottom();
  }
  if (!countChanged && newestDone && !drawnDone_ && AskViewText::holdsPage(newestAnswer)) {
    following_ = false;
    QTimer::singleShot(150, this, [this, id = turns.back().id] {
      const auto top = pageTop(id);
      if (!top || following_) return;
      pageAnchor_ = id;
      scroll_->verticalScrollBar()->setValue(*top);
    });
  }
  if (newestDone && !AskViewText::holdsPage(newestAnswer)) following_ = true;
  drawnTurns_ = turns.size();
  drawnAnswer_ = newestAnswer;
  drawnDone_ = newestDone;
  // Rendering a megabyte answer takes longer than the pacing interval: the next drawing waits
  // as long as this one took, so streamed updates never keep the main thread busy throughout.
  const double took = std::max(0.0, actions_.clock->monotonic() - started) * 1000;
  pacing_->setInterval(static_cast<int>(
      std::clamp(took, static_cast<double>(kPacingMilliseconds), kLongestPacingMilliseconds)));
}

void AskView::scrollToBottom() {
  // After the layout has taken the new content in.
  QTimer::singleShot(0, this, [this] {
    scroll_->verticalScrollBar()->setValue(scroll_->verticalScrollBar()->maximum());
  });
}

void AskView::send() {
  const std::string text = model_.draft();
  if (text::trimWhitespaceAndNewlines(text).empty()) return;
  if (model_.busy()) return;
  model_.setDraft("");
  model_.ask(text);
  refresh();
}

std::optional<int> AskView::pageTop(const std::string& turnID) const {
  const auto found = turnViews_.find(turnID);
  if (found == turnViews_.end()) return std::nullopt;
  const QWidget* page = found->second->firstPage();
  if (!page) return std::nullopt;
  return page->mapTo(scroll_->widget(), QPoint(0, 0)).y();
}

bool AskView::settled() const {
  return std::ranges::all_of(turnViews_, [](const auto& entry) { return entry.second->settled(); });
}

bool AskView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Shift+Return keeps a line break in the question.
    if (enter && !(key->modifiers() & Qt::ShiftModifier)) {
      send();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void AskView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  field_->setFocus();
}

}  // namespace torvik
