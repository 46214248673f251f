#include "MacApp/Pages/TranslatePage.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "IMECore/L10n/L10n.h"
#include "MacApp/Pages/FileEditorBox.h"
#include "MacApp/Pages/PageControls.h"
#include "MacApp/Settings/AppChannel.h"
#include "MacApp/Views/Page.h"

namespace torvik {

using PageControls::qt;

TranslatePage::TranslatePage(Prefs& prefs, QWidget* parent)
    : SettingsPage(prefs, pageTitle(Page::translate), parent) {
  auto* selection = addSection(
      L("选中翻译"),
      L("在任何 App 里用鼠标选中文字，松手后旁边浮出小条。点「翻译」：母语译成正在学的语言，其他语言译成母语；在输入框里选中的，点卡片上的「替换」直接换成译文，或者不用点小条、直接单按 ⌘ 原地翻译替换（再按一下换回原文）；英文单词点一下查音标和意思。「回复」按你的口吻写回复，「总结」用大白话说要点。"));
  addToggle(selection, L("选中文字后浮出「翻译 / 回复 / 总结 / 复制」"),
            prefs.binding("selectionTranslate"));
  addPermissionRow(selection, L("需要开启「辅助功能」权限才能读到别的 App 里选中的文字"));

  auto* screenshot = addSection(
      L("截图翻译"),
      L("框选屏幕上的任意区域，在本机识别文字后翻译，可复制译文、朗读。悬浮球按住可以拖到任何位置。"));
  addToggle(screenshot, L("⌥⌘T 截图翻译"), prefs.binding("screenshotTranslate"));
  addToggle(screenshot, L("屏幕上显示截图翻译悬浮球"), prefs.binding("screenshotBall"));
  addToggle(screenshot, L("用别的软件截图时，选区旁浮出「翻译 / 提取文字 / 总结」"),
            prefs.binding("screenshotBar"));
  screenshot_ = new QPushButton(qt(L("现在截图翻译")), screenshot->parentWidget());
  connect(screenshot_, &QPushButton::clicked, this, &TranslatePage::screenshotNow);
  auto* buttonRow = new QHBoxLayout();
  buttonRow->addWidget(screenshot_);
  buttonRow->addStretch(1);
  screenshot->addRow(buttonRow);

  auto* lookup = addSection(
      L("取词"),
      L("不用截图：按住取词键，鼠标下的英文出现下划线（图片、视频、PDF 里的字也行）。点一下查音标和意思，拖选几个词查词组，拖选一句就翻译这一句；松开取词键恢复。连按两下 ⌥ 的方式：再按一下 ⌥ 或 Esc 结束。要用到「屏幕录制」权限（和截图翻译一样），文字在这台电脑上识别。"));
  PageControls::addMenu<std::string>(*this, lookup, L("取词键"),
                                     {{"option", L("按住 ⌥")},
                                      // Fn never reaches X11: the input method holds
                                      // Control in its place, and the title says so.
                                      {"fn", L("按住 ⌃")},
                                      {"doubleOption", L("连按两下 ⌥")},
                                      {"off", L("关闭")}},
                                     prefs.stringBinding("holdLookupKey"));
  addPermissionRow(lookup, L("需要开启「辅助功能」权限才能感知取词键"));

  auto* section = addSection(
      L("翻译提示词"),
      L("整句翻译、候选词上的整句英文、选中翻译、截图翻译都按这份提示词来，保存后下一次翻译就生效。译成什么语言由「打字」页的「我的母语」「我在学」决定，会自动补在提示词末尾。"));
  prompt_ = new FileEditorBox(TextFileEditor::Kind::translatePrompt, prefs,
                              {.saveTitle = L("保存"), .restoreButton = true, .minimumHeight = 260},
                              section->parentWidget());
  section->addRow(prompt_);
}

void TranslatePage::addPermissionRow(QFormLayout* section, std::string_view text) {
  auto* row = new QWidget(section->parentWidget());
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* column = new QVBoxLayout();
  column->addWidget(PageControls::makeNote(text, PageControls::NoteStyle::warning, row));
  auto* failed = PageControls::makeNote(L("没能打开系统设置"), PageControls::NoteStyle::warning, row);
  failed->hide();
  column->addWidget(failed);
  layout->addLayout(column, 1);
  auto* open = new QPushButton(qt(L("去打开")), row);
  layout->addWidget(open, 0, Qt::AlignTop);
  connect(open, &QPushButton::clicked, this, [this, failed] {
    // The desktop may have no settings tool for the pane: say so rather than pretend.
    failed->setVisible(!prefs().openSettings(kAccessibilityPane));
  });
  section->addRow(row);
  const auto show = [this, row] {
    const auto& reported = prefs().state().accessibility;
    row->setVisible(reported.has_value() && !*reported);
  };
  show();
  onModelChange(show);
}

void TranslatePage::screenshotNow() {
  prefs().command(AppCommand::screenshotTranslate);
  // The input method starts its region capture shortly after the command; the app's window must
  // not cover the screen then.
  if (QWidget* window = this->window(); window && window->isVisible() && window != this) {
    window->showMinimized();
  }
}

}  // namespace torvik
