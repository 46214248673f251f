#include "MacApp/Pages/StylePage.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "AppKit/FileManager.h"
#include "IMECore/AI/MyMessages.h"
#include "IMECore/L10n/L10n.h"
#include "IMECore/Text/Text.h"
#include "MacApp/Pages/FileEditorBox.h"
#include "MacApp/Pages/PageControls.h"
#include "MacApp/Settings/AppChannel.h"
#include "MacApp/Views/Brand.h"
#include "MacApp/Views/Page.h"

namespace torvik {

using PageControls::qt;

StylePage::LogView StylePage::logView(const std::vector<Prefs::Message>& messages) {
  LogView view;
  for (const auto& message : messages) ++(message.fromAI ? view.fromAI : view.typed);
  const size_t shown = std::min(messages.size(), kShownMessages);
  view.rows.assign(messages.rbegin(), messages.rbegin() + static_cast<ptrdiff_t>(shown));
  return view;
}

std::string StylePage::shortTime(const std::string& time) {
  return text::characterSuffix(time, 11);
}

StylePage::StylePage(Prefs& prefs, QWidget* parent)
    : SettingsPage(prefs, pageTitle(Page::style), parent) {
  // The first section has no header: its empty title takes no room.
  const int firstAt = body()->count() - 1;
  auto* remember = addSection({});
  if (QWidget* empty = body()->itemAt(firstAt)->widget()) empty->hide();
  addToggle(remember, L("记住我在聊天软件里发出去的消息（只存在这台电脑上）"),
            prefs.binding("rememberMyMessages"));
  remember->addRow(PageControls::makeNote(
      L("在微信、企业微信、飞书、QQ 等聊天软件里按回车发送时记下这条消息。帮我回复原样发出去的会标出来，不算你的风格。"),
      PageControls::NoteStyle::secondary, remember->parentWidget()));

  auto* style = addSection(
      L("我的说话风格"),
      L("帮我回复会按这里的风格写，并参考你发过的原话。每新记下 30 条消息自动重新分析；你改过之后就不再自动覆盖。分析时会把最近的消息发给 AI。"));
  notes_ = new FileEditorBox(TextFileEditor::Kind::styleNotes, prefs,
                             {.saveTitle = L("保存修改"), .minimumHeight = 180},
                             style->parentWidget());
  analyze_ = new QPushButton(notes_);
  status_ = PageControls::makeNote({}, PageControls::NoteStyle::secondary, notes_);
  // The analysis button after the save button, the status at the far end.
  notes_->row()->insertWidget(1, analyze_);
  notes_->row()->addWidget(status_);
  style->addRow(notes_);
  connect(notes_, &FileEditorBox::saved, this, [this] {
    Prefs& prefs = this->prefs();
    prefs.update([&prefs](Prefs::State& state) {
      prefs.setNote(state, &Prefs::State::styleStatus,
                    [] { return L("已保存，改过之后不会再被自动覆盖"); });
    });
  });
  connect(analyze_, &QPushButton::clicked, this, [this] {
    Prefs& prefs = this->prefs();
    prefs.update([&prefs](Prefs::State& state) {
      state.analyzing = true;
      prefs.setNote(state, &Prefs::State::styleStatus, [] { return L("正在分析你的说话风格…"); });
    });
    this->prefs().command(AppCommand::reanalyzeStyle);
  });

  // The header carries the counts: it is the section's own title, found where addSection put it.
  const int headerAt = body()->count() - 1;
  auto* log = addSection(" ");
  header_ = qobject_cast<QLabel*>(body()->itemAt(headerAt)->widget());
  list_ = new QWidget(log->parentWidget());
  rows_ = new QVBoxLayout(list_);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(6);
  log->addRow(list_);
  auto* buttons = new QHBoxLayout();
  auto* reveal = new QPushButton(qt(L("在文件管理器中显示")), log->parentWidget());
  auto* clear = new QPushButton(qt(L("清空聊天记录和说话风格…")), log->parentWidget());
  clear->setStyleSheet(QStringLiteral("color: #d70015;"));
  buttons->addWidget(reveal);
  buttons->addStretch(1);
  buttons->addWidget(clear);
  log->addRow(buttons);
  revealNote_ = PageControls::makeNote(L("没能打开文件管理器"), PageControls::NoteStyle::warning,
                                       log->parentWidget());
  revealNote_->hide();
  log->addRow(revealNote_);
  connect(reveal, &QPushButton::clicked, this, &StylePage::revealLog);
  connect(clear, &QPushButton::clicked, this, &StylePage::confirmClear);

  loadedRefresh_ = prefs.state().refresh;
  showAnalysis();
  showMessages();
  onModelChange([this] {
    showAnalysis();
    if (this->prefs().state().refresh != loadedRefresh_) load();
  });
}

void StylePage::load() {
  loadedRefresh_ = prefs().state().refresh;
  notes_->load();
  showMessages();
}

void StylePage::showAnalysis() {
  const auto& state = prefs().state();
  analyze_->setText(qt(state.analyzing ? L("正在分析…") : L("重新分析")));
  analyze_->setEnabled(!state.analyzing);
  status_->setText(qt(state.styleStatus));
}

void StylePage::showMessages() {
  const LogView view = logView(prefs().messages());
  if (header_) {
    header_->setText(qt(L("我的聊天记录（%lld 条自己打的，%lld 条帮我回复）", view.typed,
                          view.fromAI)));
  }
  while (QLayoutItem* item = rows_->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  if (view.rows.empty()) {
    rows_->addWidget(PageControls::makeNote(
        L("还没有记录。在聊天软件里用 Zefra 打字发几条消息后再来看。"),
        PageControls::NoteStyle::secondary, list_));
    return;
  }
  for (const auto& message : view.rows) {
    auto* row = new QWidget(list_);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* time = new QLabel(qt(shortTime(message.time)), row);
    QFont mono = brandFont(11);
    mono.setFamilies({QStringLiteral("Noto Sans Mono CJK SC"), QStringLiteral("monospace")});
    time->setFont(mono);
    time->setForegroundRole(QPalette::PlaceholderText);
    auto* app = new QLabel(qt(LS(message.app)), row);
    app->setFont(brandFont(11));
    app->setForegroundRole(QPalette::PlaceholderText);
    app->setFixedWidth(50);
    auto* text = new QLabel(qt(message.text), row);
    text->setFont(brandFont(13));
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(time, 0, Qt::AlignTop);
    layout->addWidget(app, 0, Qt::AlignTop);
    layout->addWidget(text, 1, Qt::AlignTop);
    if (message.fromAI) {
      auto* tag = new QLabel(qt(L("帮我回复")), row);
      tag->setFont(brandFont(10));
      QPalette palette = tag->palette();
      palette.setColor(QPalette::WindowText, brand());
      tag->setPalette(palette);
      layout->addWidget(tag, 0, Qt::AlignTop);
    }
    rows_->addWidget(row);
  }
}

void StylePage::revealLog() {
  revealNote_->hide();
  QPointer<QLabel> note = revealNote_;
  platform::FileManager::showItem(prefs().supportDir() / MyMessages::kFileName,
                                  [note](bool shown) {
                                    if (note) note->setVisible(!shown);
                                  });
}

void StylePage::confirmClear() {
  auto* box = new QMessageBox(QMessageBox::Warning, qt(L("清空聊天记录和说话风格？")),
                              qt(L("会删除记下的所有消息和总结出的说话风格，不能恢复。")),
                              QMessageBox::Cancel, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  auto* clear = box->addButton(qt(L("清空")), QMessageBox::DestructiveRole);
  // Qt's own title of the standard button is not in the interface language.
  box->button(QMessageBox::Cancel)->setText(qt(L("取消")));
  box->setDefaultButton(QMessageBox::Cancel);
  // Shown without a nested event loop, so the window keeps serving while the dialog is up.
  connect(box, &QMessageBox::buttonClicked, this, [this, clear](QAbstractButton* button) {
    if (button == clear) prefs().command(AppCommand::clearMessages);
  });
  box->open();
}

}  // namespace torvik
