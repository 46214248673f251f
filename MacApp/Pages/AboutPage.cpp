#include "MacApp/Pages/AboutPage.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "AppKit/FileManager.h"
#include "IMECore/Cloud/CloudLexiconInfo.h"
#include "IMECore/L10n/L10n.h"
#include "MacApp/Pages/PageControls.h"
#include "MacApp/Views/Brand.h"
#include "MacApp/Views/Page.h"
#include "MacApp/Views/Symbols.h"

namespace torvik {

using PageControls::qt;

namespace {

QLabel* note(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFont(brandFont(12));
  label->setForegroundRole(QPalette::PlaceholderText);
  label->setWordWrap(true);
  return label;
}

}  // namespace

std::string AboutPage::lexiconVersion(const std::filesystem::path& supportDir) {
  const int64_t version =
      CloudLexiconInfo::installedVersion(supportDir / CloudLexiconInfo::kDirectoryName);
  if (version < 1) return L("安装包自带的");
  return CloudLexiconInfo::versionText(version);
}

AboutPage::AboutPage(Prefs& prefs, QWidget* parent)
    : SettingsPage(prefs, pageTitle(Page::about), parent) {
  auto* app = addSection(L("Zefra翻译输入法"));
  version_ = new QLabel(app->parentWidget());
  version_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  app->addRow(qt(L("版本")), version_);
  auto* updateRow = new QHBoxLayout();
  updateRow->setSpacing(10);
  checkUpdate_ = new QPushButton(qt(L("检查更新")), app->parentWidget());
  connect(checkUpdate_, &QPushButton::clicked, this, [this] { this->prefs().checkUpdate(true); });
  updateRow->addWidget(checkUpdate_);
  updateSpinner_ = PageControls::makeSpinner(app->parentWidget());
  updateRow->addWidget(updateSpinner_);
  updateTo_ = new QPushButton(app->parentWidget());
  makeProminent(updateTo_);
  connect(updateTo_, &QPushButton::clicked, this,
          [this] { this->prefs().update([](Prefs::State& state) { state.showUpdate = true; }); });
  updateRow->addWidget(updateTo_);
  updateNote_ = note(app->parentWidget());
  updateRow->addWidget(updateNote_, 1);
  updateRow->addStretch();
  app->addRow(updateRow);

  auto* lexicon =
      addSection(L("词库"), L("新词、热词和常用短语的译文会不定期从服务器更新，在后台自动完成，不用"
                              "重装。只下载词库文件，不上传你打的任何内容。"));
  addToggle(lexicon, L("自动更新词库"), prefs.binding("cloudLexicon.auto"));
  lexiconVersion_ = new QLabel(lexicon->parentWidget());
  lexicon->addRow(qt(L("词库版本")), lexiconVersion_);
  auto* lexiconRow = new QHBoxLayout();
  lexiconRow->setSpacing(10);
  checkLexicon_ = new QPushButton(qt(L("立即更新")), lexicon->parentWidget());
  connect(checkLexicon_, &QPushButton::clicked, this, [this] { this->prefs().checkLexicon(); });
  lexiconRow->addWidget(checkLexicon_);
  lexiconSpinner_ = PageControls::makeSpinner(lexicon->parentWidget());
  lexiconRow->addWidget(lexiconSpinner_);
  lexiconNote_ = note(lexicon->parentWidget());
  lexiconRow->addWidget(lexiconNote_, 1);
  lexiconRow->addStretch();
  lexicon->addRow(lexiconRow);

  auto* language = addSection(
      {},
      L("设置 App、输入法菜单和各个浮窗上的文字都用这种语言显示；候选词旁边的翻译仍然是英文。"));
  std::vector<PageControls::Choice<std::string>> choices{{"", L("跟随系统")}};
  for (const auto& supported : L10n::supported) {
    choices.push_back({std::string(supported.code), std::string(supported.name)});
  }
  PageControls::addMenu<std::string>(*this, language, L("界面语言"), std::move(choices),
                                     prefs.languageBinding());

  auto* privacy = addSection(L("隐私"));
  auto* told =
      new QLabel(qt(L("词库、聊天记录、说话风格都只保存在这台电脑上。只有这些时候会把内容发给 "
                      "AI：整句翻译、帮我回复（对方的消息，以及你选择的聊天窗口文字或截图）、选中 "
                      "/ 截图翻译、分析说话风格。")),
                 privacy->parentWidget());
  told->setWordWrap(true);
  told->setFont(brandFont(12));
  privacy->addRow(told);
  addToggle(privacy, L("匿名使用统计"), prefs.binding("analyticsEnabled"));
  auto* what = note(privacy->parentWidget());
  what->setText(
      qt(L("用来改进输入法，会上报两样东西：使用次数（比如打了多少字、某个功能用了几次）；以及第一"
           "个候选不对、你改选了别的词时，这一次的拼音和这两个候选词。其他输入内容不会上报。关掉这"
           "个开关就都不上报。")));
  privacy->addRow(what);
  auto* openFolder = new QPushButton(qt(L("打开数据文件夹")), privacy->parentWidget());
  connect(openFolder, &QPushButton::clicked, this, [this] {
    // A folder the input method has not made yet is not made here: nothing opens then.
    platform::FileManager::showFolder(this->prefs().supportDir(), nullptr);
  });
  auto* folderRow = new QHBoxLayout();
  folderRow->addWidget(openFolder);
  folderRow->addStretch();
  privacy->addRow(folderRow);

  refresh();
  onModelChange([this] { refresh(); });
}

void AboutPage::refresh() {
  const auto& state = prefs().state();
  version_->setText(qt(Updater::currentVersionText()));
  checkUpdate_->setEnabled(!state.checkingUpdate);
  updateSpinner_->setVisible(state.checkingUpdate);
  updateTo_->setVisible(state.update.has_value());
  if (state.update) updateTo_->setText(qt(L("更新到 %@", state.update->version)));
  updateNote_->setVisible(!state.update && !state.updateNote.empty());
  updateNote_->setText(qt(state.updateNote));
  lexiconVersion_->setText(qt(lexiconVersion(prefs().supportDir())));
  checkLexicon_->setEnabled(!state.checkingLexicon);
  lexiconSpinner_->setVisible(state.checkingLexicon);
  lexiconNote_->setVisible(!state.lexiconNote.empty());
  lexiconNote_->setText(qt(state.lexiconNote));
}

}  // namespace torvik
