#include "MacApp/Import/ForeignImportSection.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>

#include "Foundation/Clock.h"
#include "IMECore/L10n/L10n.h"
#include "MacApp/Settings/Prefs.h"
#include "MacApp/Views/Brand.h"
#include "MacApp/Views/SettingsPage.h"
#include "MacApp/Views/Symbols.h"

namespace torvik {
namespace {

QString qt(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::filesystem::path homeFolder() {
  const char* home = std::getenv("HOME");
  return home && home[0] == '/' ? std::filesystem::path(home) : std::filesystem::path();
}

QLabel* secondary(std::string_view text, QWidget* parent, int points = 11) {
  auto* label = new QLabel(qt(text), parent);
  label->setWordWrap(true);
  label->setFont(brandFont(points));
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

QProgressBar* busyIndicator(QWidget* parent) {
  auto* busy = new QProgressBar(parent);
  busy->setRange(0, 0);
  busy->setTextVisible(false);
  busy->setFixedSize(48, 10);
  return busy;
}

std::shared_ptr<ForeignImportModel> processModel(Prefs& prefs) {
  return ForeignImportModel::make({
      .scan =
          [](const std::filesystem::path& root) {
            return ForeignImportBridge::scan(root, platform::Clock::system()->now());
          },
      .handOff =
          [supportDir = prefs.supportDir()](std::span<const ImportedWord> words) {
            return ForeignImportBridge::handOff(words, supportDir, *AppChannel::shared());
          },
      .count = [](std::string_view name) { appCount(name); },
  });
}

}  // namespace

ForeignImportSection::ForeignImportSection(Prefs& prefs, bool inGuide, QWidget* parent,
                                           std::filesystem::path root)
    : ForeignImportSection(prefs, inGuide, processModel(prefs), std::move(root), parent) {}

ForeignImportSection::ForeignImportSection(Prefs& prefs, bool inGuide,
                                           std::shared_ptr<ForeignImportModel> model,
                                           std::filesystem::path root, QWidget* parent)
    : QWidget(parent),
      prefs_(prefs),
      inGuide_(inGuide),
      model_(std::move(model)),
      root_(root.empty() ? homeFolder() : std::move(root)) {
  buildFrame();
  model_->setObserver([this] { refresh(); });
  refresh();
}

ForeignImportSection::~ForeignImportSection() {
  model_->setObserver(nullptr);
  if (eventHandle_) AppChannel::shared()->unobserve(eventHandle_);
}

std::string ForeignImportSection::intro() {
  return L("把别的输入法学到的词搬进 Zefra，打字时排在前面。只在本机读取，不上传。");
}

std::string ForeignImportSection::rules() {
  return L(
      "只导入纯中文词：打过两次以上的 2–8 字词，和只打过一次的 2–4 "
      "字词；一次性的长句不导入。导入前会自动备份个人词库，在 Zefra 里删过的词不会再导入。");
}

ForeignImportSection* ForeignImportSection::addTo(SettingsPage& page,
                                                  std::shared_ptr<ForeignImportModel> model,
                                                  std::filesystem::path root) {
  auto* form = page.addSection(L("从其他输入法导入"), intro() + "\n" + rules());
  auto* section =
      model ? new ForeignImportSection(page.prefs(), false, std::move(model), std::move(root),
                                       form->parentWidget())
            : new ForeignImportSection(page.prefs(), false, form->parentWidget(), std::move(root));
  form->addRow(section);
  return section;
}

void ForeignImportSection::buildFrame() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  controls_ = new QVBoxLayout();
  controls_->setSpacing(8);
  if (!inGuide_) {
    outer->addLayout(controls_);
    outer->addStretch(1);
    return;
  }
  outer->setSpacing(12);
  auto* title = new QLabel(qt(L("导入其他输入法的记忆")), this);
  title->setFont(brandFont(17, QFont::Bold));
  outer->addWidget(title);
  outer->addWidget(secondary(intro(), this, 13));
  auto* card = new QFrame(this);
  card->setObjectName(QStringLiteral("importCard"));
  card->setStyleSheet(
      QStringLiteral("#importCard { background: rgba(0, 0, 0, 10); border-radius: 8px; }"));
  card->setLayout(controls_);
  controls_->setContentsMargins(14, 14, 14, 14);
  controls_->setSpacing(10);
  outer->addWidget(card);
  outer->addWidget(secondary(rules(), this, 12));
  outer->addWidget(
      secondary(L("不想导入可以直接点「下一步」，以后在「打字」设置的最下面也能导入。"), this, 12));
  outer->addStretch(1);
}

void ForeignImportSection::refresh() {
  // Built again whole: the controls differ from state to state. A button may be the sender of
  // the change, so the old widgets go only when control returns to the event loop.
  while (QLayoutItem* item = controls_->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  QWidget* parent = controls_->parentWidget() ? controls_->parentWidget() : this;
  const auto& state = model_->state();
  const auto addRow = [&](std::initializer_list<QWidget*> widgets) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    for (QWidget* widget : widgets) {
      if (widget) layout->addWidget(widget, 0, Qt::AlignVCenter);
    }
    layout->addStretch(1);
    controls_->addWidget(row);
    return row;
  };
  const auto button = [&](std::string_view title, auto action) {
    auto* push = new QPushButton(qt(title), parent);
    connect(push, &QPushButton::clicked, this, action);
    return push;
  };
  const auto searchButtons = [&](std::string_view title) {
    auto* search = button(title, [this] { model_->scan(root_); });
    auto* pick = button(L("选择文件夹…"), [this] { pickFolder(); });
    search->setEnabled(!state.scanning);
    pick->setEnabled(!state.scanning);
    addRow({search, pick, state.scanning ? busyIndicator(parent) : nullptr});
  };

  if (!state.scanned) {
    searchButtons(L("查找本机的输入法"));
    controls_->addWidget(secondary(L("也可以选一个文件夹：放着从别的电脑拷来的输入法资料（整个用户"
                                     "文件夹或 Library 文件夹都行）。"),
                                   parent));
    return;
  }
  if (state.found->empty()) {
    controls_->addWidget(secondary(L("没找到可以导入的输入法记忆"), parent, 13));
    searchButtons(L("重新查找"));
    controls_->addWidget(secondary(L("查找的位置：%@", state.root.string()), parent));
    return;
  }
  for (const auto& [source, words] : *state.found) {
    const std::string name = L(ForeignIMESources::displayName(source));
    auto* toggle =
        new QCheckBox(qt(L("%@：%lld 个词", name, static_cast<int64_t>(words.size()))), parent);
    toggle->setChecked(state.chosen.contains(source));
    connect(toggle, &QCheckBox::toggled, this,
            [this, source](bool on) { model_->choose(source, on); });
    controls_->addWidget(toggle);
  }
  const int64_t total = model_->total();
  auto* import = button(L("导入 %lld 个词", total), [this] { model_->startImport(); });
  import->setEnabled(!state.importing && !state.handingOff && total > 0);
  import->setDefault(true);
  makeProminent(import);
  QLabel* note = state.note.empty() ? nullptr : secondary(state.note, parent, 12);
  const bool busy = state.importing || state.handingOff;
  addRow({import, busy ? busyIndicator(parent) : nullptr, note});
}

void ForeignImportSection::pickFolder() {
  const QString chosen = QFileDialog::getExistingDirectory(
      this, qt(L("选择放着输入法资料的文件夹")), qt(root_.string()));
  if (chosen.isEmpty()) return;
  root_ = std::filesystem::path(chosen.toStdString());
  model_->scan(root_);
}

void ForeignImportSection::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!eventHandle_) {
    eventHandle_ = AppChannel::shared()->observeEvents(
        [model = std::weak_ptr<ForeignImportModel>(model_)](const ChannelUserInfo& info) {
          if (const auto alive = model.lock()) alive->handleEvent(info);
        });
  }
  const auto& state = model_->state();
  if (inGuide_ && !state.scanned && !state.scanning) model_->scan(root_);
}

void ForeignImportSection::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (eventHandle_) {
    AppChannel::shared()->unobserve(eventHandle_);
    eventHandle_ = 0;
  }
}

}  // namespace torvik
