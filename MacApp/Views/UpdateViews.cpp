#include "MacApp/Views/UpdateViews.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

#include "IMECore/L10n/L10n.h"
#include "IMECore/Text/Text.h"
#include "MacApp/Views/Brand.h"
#include "MacApp/Views/Symbols.h"

namespace torvik {

namespace UpdateText {

using Kind = Updater::Stage::Kind;

std::string title(const Prefs::State& state) {
  if (state.update && state.update->mandatory) {
    return L("需要更新到 %@ 才能继续使用", state.update->version);
  }
  if (state.update) return L("Zefra 有新版本 %@", state.update->version);
  if (state.checkingUpdate) return L("正在检查更新…");
  if (!state.updateNote.empty()) return state.updateNote;
  return L("已经是最新版本");
}

std::string notes(const UpdateCheck::Release& release) {
  return release.notes.empty() ? L("修复了一些问题，体验更稳定。") : release.notes;
}

std::string progressLine(const std::optional<Updater::Stage>& stage) {
  if (!stage) return {};
  switch (stage->kind) {
    case Kind::downloading: {
      // Truncated, so a download is never shown as done before it is (0.999 reads 99 %).
      const double fraction = std::isfinite(stage->progress) ? stage->progress : 0;
      const auto percent = static_cast<int64_t>(std::clamp(fraction, 0.0, 1.0) * 100);
      return L("正在下载… %lld%%", percent);
    }
    case Kind::verifying:
      return L("正在检查安装包…");
    case Kind::installing:
      return L("正在安装，装完这个窗口会自动重新打开…");
    case Kind::failed:
      return {};
  }
  return {};
}

std::string byteCount(int64_t bytes) {
  if (bytes < 1000) return L("%lld 字节", bytes);
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  value /= 1000;
  while (value >= 999.5 && unit + 1 < std::size(kUnits)) {
    value /= 1000;
    ++unit;
  }
  char text[32];
  // Whole numbers from 100 up and for kilobytes; one decimal below, without a trailing ".0".
  if (value >= 99.95 || unit == 0) {
    std::snprintf(text, sizeof text, "%.0f %s", value, kUnits[unit]);
  } else {
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string number = text;
    if (number.ends_with(".0")) number.resize(number.size() - 2);
    std::snprintf(text, sizeof text, "%s %s", number.c_str(), kUnits[unit]);
  }
  return text;
}

std::string sizeLine(const Prefs::State& state) {
  if (!state.update || state.update->size < 1 || state.updateStage) return {};
  return L("安装包 %@，装完输入法会自动重启", byteCount(state.update->size));
}

std::vector<std::string> buttons(const Prefs::State& state) {
  const bool failed = state.updateStage && state.updateStage->kind == Kind::failed;
  if (state.updateStage && !failed) return {};
  std::vector<std::string> titles{state.update ? L("稍后") : L("好")};
  if (state.update) titles.push_back(failed ? L("重试") : L("立即更新"));
  return titles;
}

std::string bannerTitle(const UpdateCheck::Release& release) {
  return release.mandatory ? L("需要更新到 %@", release.version)
                           : L("有新版本 %@", release.version);
}

std::string bannerDetail(const UpdateCheck::Release& release) {
  // Notes come from the release service as typed, so a CR LF or any other line break ends the
  // first line, as in the input method's toast.
  const auto lines = text::splitLines(release.notes, /*keepEmpty=*/false);
  return lines.empty() ? std::string() : std::string(lines.front());
}

}  // namespace UpdateText

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

QLabel* label(const std::string& text, const QFont& font, QWidget* parent, bool secondary = false) {
  auto* view = new QLabel(qs(text), parent);
  view->setFont(font);
  view->setWordWrap(true);
  if (secondary) view->setForegroundRole(QPalette::PlaceholderText);
  return view;
}

QWidget* progressView(const std::optional<Updater::Stage>& stage, QWidget* parent) {
  using Kind = Updater::Stage::Kind;
  auto* column = new QWidget(parent);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  if (stage->kind == Kind::failed) {
    layout->addWidget(
        makeSymbolLabel(Symbol::warning, qs(stage->message), QColor(0xff, 0x3b, 0x30), 12, column));
    return column;
  }
  auto* bar = new QProgressBar(column);
  bar->setTextVisible(false);
  bar->setFixedHeight(6);
  QPalette tinted = bar->palette();
  tinted.setColor(QPalette::Highlight, brand());
  bar->setPalette(tinted);
  if (stage->kind == Kind::downloading) {
    bar->setRange(0, 1000);
    bar->setValue(static_cast<int>(std::clamp(stage->progress, 0.0, 1.0) * 1000));
  } else {
    bar->setRange(0, 0);  // indeterminate
  }
  layout->addWidget(bar);
  layout->addWidget(label(UpdateText::progressLine(stage), brandFont(10), column, true));
  return column;
}

}  // namespace

UpdateSheet::UpdateSheet(Prefs& prefs, QWidget* parent) : QWidget(parent), prefs_(prefs) {
  setFixedWidth(kWidth);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  rebuild();
  observer_ = prefs_.addObserver([this] { rebuild(); });
}

UpdateSheet::~UpdateSheet() { prefs_.removeObserver(observer_); }

void UpdateSheet::rebuild() {
  const auto& state = prefs_.state();
  if (content_) {
    content_->hide();
    content_->deleteLater();
  }
  content_ = new QWidget(this);
  layout()->addWidget(content_);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);

  auto* header = new QHBoxLayout;
  header->setSpacing(14);
  auto* icon = new QLabel(content_);
  QIcon appIcon = QApplication::windowIcon();
  if (appIcon.isNull()) appIcon = QIcon(QStringLiteral(":/zefra/icons/zefra.svg"));
  icon->setPixmap(appIcon.pixmap(56, 56));
  icon->setFixedSize(56, 56);
  header->addWidget(icon, 0, Qt::AlignVCenter);
  auto* names = new QVBoxLayout;
  names->setSpacing(4);
  names->addWidget(label(UpdateText::title(state), brandFont(18, QFont::Bold), content_));
  names->addWidget(
      label(L("当前版本 %@", Updater::currentVersionText()), brandFont(12), content_, true));
  header->addLayout(names, 1);
  column->addLayout(header);

  if (state.update) {
    auto* scroll = new QScrollArea(content_);
    scroll->setFixedHeight(150);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea { background: rgba(0,0,0,10); border-radius: 10px; }"
                       "QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* notes = label(UpdateText::notes(*state.update), brandFont(13), scroll);
    notes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    notes->setMargin(12);
    notes->setTextInteractionFlags(Qt::TextSelectableByMouse);
    scroll->setWidget(notes);
    column->addWidget(scroll);
  }

  if (state.updateStage) column->addWidget(progressView(state.updateStage, content_));

  auto* footer = new QHBoxLayout;
  if (const auto size = UpdateText::sizeLine(state); !size.empty()) {
    auto* line = label(size, brandFont(10), content_, true);
    line->setWordWrap(false);
    footer->addWidget(line, 0, Qt::AlignVCenter);
  }
  footer->addStretch(1);
  const auto titles = UpdateText::buttons(state);
  for (size_t i = 0; i < titles.size(); ++i) {
    auto* button = new QPushButton(qs(titles[i]), content_);
    button->setFont(brandFont(11));
    if (i == 0) {
      connect(button, &QPushButton::clicked, this,
              [this] { prefs_.update([](Prefs::State& s) { s.showUpdate = false; }); });
    } else {
      makeProminent(button);
      button->setDefault(true);
      button->setAutoDefault(true);
      connect(button, &QPushButton::clicked, this, [this] { prefs_.startUpdate(); });
    }
    footer->addWidget(button, 0, Qt::AlignVCenter);
  }
  column->addLayout(footer);
  // The last button is the default one: Return presses it.
  if (titles.size() > 1) {
    if (auto* last = content_->findChildren<QPushButton*>().value(1)) last->setFocus();
  }
  adjustSize();
}

UpdateSheetDialog::UpdateSheetDialog(Prefs& prefs, QWidget* parent)
    : QDialog(parent), prefs_(prefs) {
  setWindowModality(Qt::WindowModal);
  setWindowTitle(QString::fromStdString(L("Zefra翻译输入法")));
  QPalette tinted = palette();
  tinted.setColor(QPalette::Highlight, brand());
  setPalette(tinted);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(new UpdateSheet(prefs, this));
}

void UpdateSheetDialog::reject() {
  // The model asked for the sheet to go ("稍后", "好"): it goes.
  if (!prefs_.state().showUpdate) {
    QDialog::reject();
    return;
  }
  // Escape or the window's close button: only while no job holds a stage. Once a job started
  // the stage never returns to none, so the sheet then leaves by its own buttons.
  if (prefs_.state().updateStage) return;
  prefs_.update([](Prefs::State& state) { state.showUpdate = false; });
  QDialog::reject();
}

UpdateBanner::UpdateBanner(Prefs& prefs, QWidget* parent) : QWidget(parent), prefs_(prefs) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  rebuild();
  observer_ = prefs_.addObserver([this] { rebuild(); });
}

UpdateBanner::~UpdateBanner() { prefs_.removeObserver(observer_); }

void UpdateBanner::rebuild() {
  const auto& state = prefs_.state();
  if (content_) {
    content_->hide();
    content_->deleteLater();
    content_ = nullptr;
  }
  if (!state.update && !prefs_.justUpdated()) {
    hide();
    return;
  }
  content_ = new QFrame(this);
  content_->setObjectName(QStringLiteral("updateBanner"));
  QColor fill = brand();
  fill.setAlphaF(0.10f);
  content_->setStyleSheet(QStringLiteral("#updateBanner { background: %1; border-radius: 12px; }")
                              .arg(fill.name(QColor::HexArgb)));
  layout()->addWidget(content_);
  auto* row = new QHBoxLayout(content_);
  if (state.update) {
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    row->addWidget(new SymbolView(Symbol::downloadCircle, 24, brand(), content_), 0,
                   Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(
        label(UpdateText::bannerTitle(*state.update), brandFont(14, QFont::DemiBold), content_));
    if (const auto detail = UpdateText::bannerDetail(*state.update); !detail.empty()) {
      auto* line = label(detail, brandFont(12), content_, true);
      line->setWordWrap(false);
      texts->addWidget(line);
    }
    row->addLayout(texts, 1);
    auto* button = new QPushButton(qs(L("更新")), content_);
    makeProminent(button);
    connect(button, &QPushButton::clicked, this,
            [this] { prefs_.update([](Prefs::State& s) { s.showUpdate = true; }); });
    row->addWidget(button, 0, Qt::AlignVCenter);
  } else {
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(6);
    row->addWidget(new SymbolView(Symbol::checkCircle, 16, brand(), content_), 0, Qt::AlignVCenter);
    auto* line = label(L("已更新到 %@", Updater::currentVersionText()),
                       brandFont(13, QFont::Medium), content_);
    QPalette tinted = line->palette();
    tinted.setColor(QPalette::WindowText, brand());
    line->setPalette(tinted);
    row->addWidget(line, 1);
  }
  show();
}

}  // namespace torvik
