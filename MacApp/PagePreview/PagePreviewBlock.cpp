#include "MacApp/PagePreview/PagePreviewBlock.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "IMECore/L10n/L10n.h"
#include "MacApp/PagePreview/PageWebView.h"
#include "MacApp/PagePreview/PageWindows.h"
#include "MacApp/Views/Brand.h"

namespace torvik {

namespace {

QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Every toolbar button: a plain symbol in the secondary colour with its tooltip.
QToolButton* iconButton(QWidget* parent, const char* objectName) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(objectName));
  button->setAutoRaise(true);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  button->setFont(brandFont(12));
  button->setStyleSheet(QStringLiteral("QToolButton{color: %1; border: 0; padding: 0 2px;}")
                            .arg(secondaryTextColor()));
  return button;
}

QToolButton* segment(QWidget* parent, const char* objectName) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(objectName));
  button->setCheckable(true);
  button->setFont(brandFont(11));
  button->setStyleSheet(QStringLiteral(
      "QToolButton{border: 1px solid rgba(0,0,0,0.15); padding: 1px 8px; background: transparent;}"
      "QToolButton:checked{background: rgba(0,0,0,0.09);}"));
  return button;
}

}  // namespace

PagePreviewBlock::PagePreviewBlock(SourceView sourceView, Actions actions, QWidget* parent)
    : QFrame(parent), sourceView_(std::move(sourceView)), actions_(std::move(actions)) {
  if (!actions_.enlarge) actions_.enlarge = [](const std::string& code) { PageWindows::open(code); };
  if (!actions_.openInBrowser) {
    actions_.openInBrowser = [](const std::string& code) { PageWindows::openInBrowser(code); };
  }
  setObjectName(QStringLiteral("pagePreview"));
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QStringLiteral("#pagePreview{background: palette(base);"
                               " border: 1px solid rgba(0,0,0,0.12); border-radius: 10px;}"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

  auto* root = new QVBoxLayout(this);
  // The border's width, so the content stays inside the rounded shape.
  root->setContentsMargins(1, 1, 1, 1);
  root->setSpacing(0);

  auto* toolbar = new QHBoxLayout();
  toolbar->setContentsMargins(10, 6, 10, 6);
  toolbar->setSpacing(10);
  symbol_ = new QLabel(QStringLiteral("▣"), this);
  symbol_->setFont(brandFont(12));
  symbol_->setStyleSheet(QStringLiteral("color: %1;").arg(brand().name()));
  title_ = new QLabel(this);
  title_->setFont(brandFont(12, QFont::Medium));
  spinner_ = new QProgressBar(this);
  spinner_->setRange(0, 0);
  spinner_->setTextVisible(false);
  spinner_->setFixedSize(28, 6);
  previewTab_ = segment(this, "preview");
  codeTab_ = segment(this, "code");
  auto* tabs = new QButtonGroup(this);
  tabs->addButton(previewTab_);
  tabs->addButton(codeTab_);
  tabs->setExclusive(true);
  auto* tabRow = new QHBoxLayout();
  tabRow->setSpacing(0);
  tabRow->addWidget(previewTab_);
  tabRow->addWidget(codeTab_);
  reload_ = iconButton(this, "reload");
  reload_->setText(QStringLiteral("↻"));
  enlarge_ = iconButton(this, "enlarge");
  enlarge_->setText(QStringLiteral("⤢"));
  browser_ = iconButton(this, "browser");
  browser_->setText(QStringLiteral("🌐"));
  copy_ = iconButton(this, "copy");
  toolbar->addWidget(symbol_);
  toolbar->addWidget(title_);
  toolbar->addWidget(spinner_);
  toolbar->addStretch(1);
  toolbar->addLayout(tabRow);
  toolbar->addWidget(reload_);
  toolbar->addWidget(enlarge_);
  toolbar->addWidget(browser_);
  toolbar->addWidget(copy_);
  root->addLayout(toolbar);

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setStyleSheet(QStringLiteral("color: rgba(0,0,0,0.12);"));
  root->addWidget(line);

  body_ = new QVBoxLayout();
  body_->setContentsMargins(0, 0, 0, 0);
  body_->setSpacing(0);
  root->addLayout(body_);

  connect(previewTab_, &QToolButton::clicked, this, [this] { setShowCode(false); });
  connect(codeTab_, &QToolButton::clicked, this, [this] { setShowCode(true); });
  connect(reload_, &QToolButton::clicked, this, &PagePreviewBlock::reload);
  connect(enlarge_, &QToolButton::clicked, this, &PagePreviewBlock::enlarge);
  connect(browser_, &QToolButton::clicked, this, &PagePreviewBlock::openInBrowser);
  connect(copy_, &QToolButton::clicked, this, &PagePreviewBlock::copy);
  retranslate();
}

PagePreviewBlock::PagePreviewBlock(SourceView sourceView, QWidget* parent)
    : PagePreviewBlock(std::move(sourceView), Actions(), parent) {}

std::optional<int> PagePreviewBlock::nextHeight(int current, double measured) {
  if (!std::isfinite(measured)) return std::nullopt;
  const double clamped =
      std::min<double>(kMaximumHeight, std::max<double>(kMinimumHeight, measured));
  if (std::abs(clamped - current) <= 1) return std::nullopt;
  return static_cast<int>(std::lround(clamped));
}

void PagePreviewBlock::show(std::string_view code, bool complete) {
  const bool changedState = complete != complete_;
  code_.assign(code);
  complete_ = complete;
  if (changedState) retranslate();
  layOut();
}

void PagePreviewBlock::setShowCode(bool showCode) {
  showCode_ = showCode;
  layOut();
  retranslate();
}

void PagePreviewBlock::reload() {
  showCode_ = false;
  ++reloadToken_;
  layOut();
  retranslate();
}

void PagePreviewBlock::copy() {
  QApplication::clipboard()->setText(qs(code_));
  copied_ = true;
  retranslate();
}

void PagePreviewBlock::enlarge() { actions_.enlarge(code_); }

void PagePreviewBlock::openInBrowser() { actions_.openInBrowser(code_); }

bool PagePreviewBlock::settled() const {
  if (pageView_) return pageView_->loaded();
  if (source_) return !sourceView_.settled || sourceView_.settled(sourceInner());
  return false;
}

QWidget* PagePreviewBlock::sourceInner() const {
  // The view make() returned, inside its padding.
  return source_->layout()->itemAt(0)->widget();
}

QToolButton* PagePreviewBlock::button(std::string_view name) const {
  return findChild<QToolButton*>(qs(name), Qt::FindDirectChildrenOnly);
}

void PagePreviewBlock::applyHeight(double measured) {
  const auto next = nextHeight(pageHeight_, measured);
  if (!next) return;
  pageHeight_ = *next;
  if (pageView_) pageView_->setFixedHeight(pageHeight_);
  emit heightChanged();
}

void PagePreviewBlock::layOut() {
  const bool live = complete_ && !showCode_;
  if (live) {
    if (source_) delete source_;
    if (!pageView_) {
      pageView_ = new PageWebView([this](double height) { applyHeight(height); }, this);
      pageView_->setFixedHeight(pageHeight_);
      body_->addWidget(pageView_);
      emit heightChanged();
    }
    pageView_->show(qs(code_), reloadToken_);
    return;
  }
  // Taken down, so switching back starts the page again from its beginning.
  if (pageView_) delete pageView_;
  if (!source_ && sourceView_.make) {
    auto* holder = new QWidget(this);
    auto* padding = new QVBoxLayout(holder);
    padding->setContentsMargins(8, 8, 8, 8);
    QWidget* view = sourceView_.make(holder);
    padding->addWidget(view);
    source_ = holder;
    body_->addWidget(holder);
    emit heightChanged();
  }
  if (source_ && sourceView_.show) sourceView_.show(sourceInner(), "```html\n" + code_ + "\n```");
}

void PagePreviewBlock::retranslate() {
  title_->setText(qs(complete_ ? L("网页预览") : L("正在生成网页…")));
  spinner_->setVisible(!complete_);
  for (QWidget* onlyComplete : {static_cast<QWidget*>(previewTab_), static_cast<QWidget*>(codeTab_),
                                static_cast<QWidget*>(reload_), static_cast<QWidget*>(enlarge_),
                                static_cast<QWidget*>(browser_)}) {
    onlyComplete->setVisible(complete_);
  }
  previewTab_->setText(qs(L("预览")));
  codeTab_->setText(qs(L("代码")));
  previewTab_->setChecked(!showCode_);
  codeTab_->setChecked(showCode_);
  reload_->setToolTip(qs(L("重新运行")));
  enlarge_->setToolTip(qs(L("放大")));
  browser_->setToolTip(qs(L("在浏览器打开")));
  copy_->setText(copied_ ? QStringLiteral("✓") : QStringLiteral("📋"));
  copy_->setToolTip(qs(copied_ ? L("已复制") : L("复制代码")));
}

}  // namespace torvik
