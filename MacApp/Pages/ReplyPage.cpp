#include "MacApp/Pages/ReplyPage.h"

#include <string>

#include "IMECore/L10n/L10n.h"
#include "MacApp/Pages/FileEditorBox.h"
#include "MacApp/Pages/PageControls.h"
#include "MacApp/Views/Page.h"

namespace torvik {

ReplyPage::ReplyPage(Prefs& prefs, QWidget* parent)
    : SettingsPage(prefs, pageTitle(Page::reply), parent) {
  auto* button = addSection(L("「帮我回复」小按钮什么时候出现"));
  addToggle(button, L("光标在聊天输入框、输入框是空的时候出现"), prefs.binding("replyBubbleInChat"));
  addToggle(button, L("复制了对方的消息后，回到聊天输入框时出现"), prefs.binding("replyBubble"));
  button->addRow(PageControls::makeNote(
      L("两个都关掉，「帮我回复」小按钮就不会自己出现，要用时按 ⌃⇧R。小按钮只在聊天软件的输入框旁出现，一打字就收起；按住可以拖开（只管这一次）。"),
      PageControls::NoteStyle::secondary, button->parentWidget()));

  auto* how = addSection(L("怎么回"));
  addToggle(how, L("点开帮我回复后，自动把最合适的一条填进输入框（回车就能发）"),
            prefs.binding("replyAutoFill"));
  // The languages after "auto" are shown by their own names, as a reader of each would look for
  // them.
  PageControls::addMenu<std::string>(*this, how, L("回复语言"),
                                     {{"auto", L("自动（跟对方的语言一样）")},
                                      {"zh", L("中文")},
                                      {"en", "English"},
                                      {"ja", "日本語"},
                                      {"ko", "한국어"},
                                      {"fr", "Français"},
                                      {"es", "Español"},
                                      {"de", "Deutsch"}},
                                     prefs.stringBinding("replyLanguage"));
  PageControls::addMenu<int64_t>(*this, how, L("参考聊天窗口"),
                                 {{0, L("不读取")},
                                  {1, L("本地识别文字（只发文字）")},
                                  {2, L("发送截图给 AI")}},
                                 prefs.intBinding("replyContextMode"));
  PageControls::addMenu<std::string>(
      *this, how, L("思考程度"),
      {{"none", L("不推理（最快）")}, {"low", L("低")}, {"medium", L("中（最慢）")}},
      prefs.stringBinding("replyEffort"));

  auto* section = addSection(
      L("提示词"),
      L("决定回复的角色、条数、字数和风格，下次点「帮我回复」就生效。输出格式和读聊天截图的规则是内置的，不用写；语气在回复面板上切换。"));
  prompt_ = new FileEditorBox(TextFileEditor::Kind::replyPrompt, prefs,
                              {.saveTitle = L("保存"), .restoreButton = true, .minimumHeight = 140},
                              section->parentWidget());
  section->addRow(prompt_);
}

}  // namespace torvik
