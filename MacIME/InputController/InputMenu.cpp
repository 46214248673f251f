#include "MacIME/InputController/InputMenu.h"

#include <algorithm>

#include "IMECore/L10n/L10n.h"
#include "MacIME/MacServices/MacSettings.h"

namespace torvik::InputMenu {
namespace {

using imk::MenuItem;

// The reply settings' choices are indented under their headings.
constexpr std::string_view kIndent = "    ";

class Builder {
 public:
  explicit Builder(const MacSettings& settings) : settings_(settings) {}

  [[nodiscard]] bool flag(std::string_view key) const { return settings_.d().boolean(key); }

  MenuItem action(std::string action, std::string title, bool checked = false) {
    MenuItem item;
    item.id = action;
    item.title = std::move(title);
    item.action = std::move(action);
    item.checked = checked;
    return item;
  }
  // An item of a group: its id is the action's name and the choice.
  MenuItem choice(std::string action, std::string_view choice, std::string title, bool checked) {
    MenuItem item = this->action(std::move(action), std::move(title), checked);
    item.id += ".";
    item.id += choice;
    return item;
  }
  static MenuItem label(std::string id, std::string title) {
    MenuItem item;
    item.id = std::move(id);
    item.title = std::move(title);
    item.enabled = false;
    return item;
  }
  static MenuItem submenu(std::string id, std::string title, std::vector<MenuItem> items) {
    MenuItem item;
    item.id = std::move(id);
    item.title = std::move(title);
    item.submenu = std::move(items);
    return item;
  }
  MenuItem separator() {
    return MenuItem::makeSeparator("separator." + std::to_string(++separators_));
  }

 private:
  const MacSettings& settings_;
  int separators_ = 0;
};

std::vector<MenuItem> fontSizeMenu(Builder& b, int64_t level) {
  struct Size {
    const char* title;
    int64_t tag;
    bool checked;
  };
  const Size sizes[] = {{"小", 0, level <= 0}, {"中", 1, level == 1}, {"大", 2, level >= 2}};
  std::vector<MenuItem> items;
  for (const auto& size : sizes) {
    auto item =
        b.choice("setEnglishFontLevel", std::to_string(size.tag), L(size.title), size.checked);
    item.tag = size.tag;
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<MenuItem> interfaceLanguageMenu(Builder& b, const MacSettings& settings) {
  const std::string stored = settings.d().string(L10n::settingsKey).value_or("");
  std::vector<MenuItem> items;
  auto follow = b.choice("setUILanguage", "", L("跟随系统"), stored.empty());
  follow.representedObject = "";
  items.push_back(std::move(follow));
  for (const auto& language : L10n::supported) {
    auto item = b.choice("setUILanguage", language.code, std::string(language.name),
                         stored == language.code);
    item.representedObject = std::string(language.code);
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<MenuItem> replySettingsMenu(Builder& b, const MacSettings& settings,
                                        const Facts& facts) {
  const ReplyContextMode mode = settings.replyContextMode();
  std::vector<MenuItem> items;
  if (mode == ReplyContextMode::off) {
    items.push_back(
        Builder::label("toggleReplyBubbleInChat", L("光标停在聊天框时浮出（需读取窗口）")));
  } else {
    items.push_back(b.action("toggleReplyBubbleInChat", L("光标停在聊天框时浮出"),
                             b.flag("replyBubbleInChat")));
  }
  items.push_back(b.action("toggleReplyBubble", L("复制消息后浮出"), b.flag("replyBubble")));
  items.push_back(
      b.action("toggleReplyAutoFill", L("自动填入最合适的一条"), b.flag("replyAutoFill")));
  items.push_back(b.separator());

  items.push_back(Builder::label("replyContextHeading", L("读取聊天窗口：")));
  struct Mode {
    const char* title;
    ReplyContextMode mode;
  };
  const Mode modes[] = {{"不读取", ReplyContextMode::off},
                        {"本地识别文字（不上传）", ReplyContextMode::text},
                        {"发送截图（更准，会上传）", ReplyContextMode::image}};
  for (const auto& m : modes) {
    const auto tag = static_cast<int64_t>(m.mode);
    auto item = b.choice("setReplyContextMode", std::to_string(tag),
                         std::string(kIndent) + L(m.title), mode == m.mode);
    item.tag = tag;
    items.push_back(std::move(item));
  }
  items.push_back(b.separator());

  items.push_back(Builder::label("replyEffortHeading", L("推理程度（%@）：", kReplyModelName)));
  const int64_t effort = effortIndex(settings.d().string("replyEffort"));
  const char* effortTitles[] = {"不推理（最快）", "低", "中（最慢）"};
  for (size_t i = 0; i < kReplyEfforts.size(); ++i) {
    auto item =
        b.choice("setReplyEffort", kReplyEfforts[i], std::string(kIndent) + L(effortTitles[i]),
                 effort == static_cast<int64_t>(i));
    item.representedObject = std::string(kReplyEfforts[i]);
    items.push_back(std::move(item));
  }
  items.push_back(b.separator());

  items.push_back(b.action("editReplyPrompt", L("编辑提示词…")));
  if (facts.customReplyPrompt) {
    items.push_back(b.action("resetReplyPrompt", L("恢复默认提示词")));
  } else {
    items.push_back(Builder::label("resetReplyPrompt", L("恢复默认提示词")));
  }
  return items;
}

std::vector<MenuItem> shortcutsMenu() {
  const char* shortcuts[] = {"Shift / Caps Lock 切中英", "1-9 选词", "-/= 翻页", "单按 ⌘ 上屏英文",
                             "⌘⌫ 删除选错的记忆"};
  std::vector<MenuItem> items;
  int number = 0;
  for (const char* shortcut : shortcuts) {
    items.push_back(Builder::label("shortcut." + std::to_string(++number), L(shortcut)));
  }
  return items;
}

}  // namespace

std::vector<imk::MenuItem> build(const MacSettings& settings, const Facts& facts) {
  Builder b(settings);
  const std::string gloss = facts.pair.glossLang().displayName();
  const std::string learning = facts.pair.learning.displayName();
  std::vector<MenuItem> menu;

  if (facts.updateVersion) {
    menu.push_back(b.action("openUpdater", L("更新到 %@…", *facts.updateVersion)));
    menu.push_back(b.separator());
  }
  menu.push_back(b.action("toggleLearning", L("候选词显示%@", gloss), b.flag("learningMode")));
  menu.push_back(b.action("toggleGlossBelow", L("%@显示在中文下方", gloss), b.flag("glossBelow")));
  menu.push_back(Builder::submenu("englishFontSize", L("%@字号", gloss),
                                  fontSizeMenu(b, settings.d().integer("englishFontLevel"))));
  menu.push_back(b.action("toggleSentenceTranslation", L("上屏后整句翻译（⌃⇧T）"),
                          b.flag("sentenceTranslation")));
  menu.push_back(
      b.action("toggleSpeakWord", L("词上屏时朗读%@", learning), b.flag("speakWordOnCommit")));
  menu.push_back(b.action("toggleSpeak", L("翻译后自动朗读%@", learning), b.flag("autoSpeak")));
  menu.push_back(b.action("toggleTraditional", L("繁体输出"), b.flag("traditional")));
  menu.push_back(b.action("toggleWubi", L("五笔86"), b.flag("wubi")));
  menu.push_back(b.action("toggleCalc", L("打算式按 = 出结果"), b.flag("calcOnEquals")));
  menu.push_back(Builder::submenu("uiLanguage", L("界面语言"), interfaceLanguageMenu(b, settings)));
  menu.push_back(b.action("toggleFuzzy", L("模糊音 z/zh c/ch s/sh"),
                          (settings.d().integer("fuzzy") & 1) != 0));
  menu.push_back(b.separator());

  const int64_t pageSize = settings.d().integer("pageSize");
  for (int64_t n : kPageSizes) {
    auto item = b.choice("setPageSize", std::to_string(n), L("每页 %lld 个候选", n),
                         pageSizeChecked(pageSize, n));
    item.tag = n;
    menu.push_back(std::move(item));
  }
  menu.push_back(b.separator());

  menu.push_back(b.action("openReplyFromMenu", L("帮我回复（⌃⇧R）")));
  menu.push_back(
      Builder::submenu("replySettings", L("帮我回复设置"), replySettingsMenu(b, settings, facts)));
  menu.push_back(b.separator());

  menu.push_back(b.action("openSettingsApp", L("打开 Zefra 设置…")));
  menu.push_back(b.separator());

  menu.push_back(b.action("screenshotTranslate", L("截图翻译（⌥⌘T）")));
  menu.push_back(
      b.action("toggleScreenshotBall", L("显示截图翻译悬浮球"), b.flag("screenshotBall")));
  menu.push_back(b.action("toggleScreenshotBar", L("截图后浮出操作条"), b.flag("screenshotBar")));
  menu.push_back(b.action(
      "toggleSelectionTranslate",
      facts.accessibilityTrusted ? L("选中文字时显示翻译") : L("选中文字时显示翻译（需授权）"),
      b.flag("selectionTranslate")));
  menu.push_back(b.separator());

  menu.push_back(b.action("toggleRememberMessages", L("记住我发的消息（只存本机）"),
                          b.flag("rememberMyMessages")));
  menu.push_back(b.action("openStyle", L("我的说话风格…")));
  menu.push_back(b.action("openMyMessages", L("我的聊天记录…")));
  menu.push_back(b.action("reanalyzeStyle", L("重新分析我的说话风格")));
  menu.push_back(b.action("clearMyMessages", L("清空聊天记录和说话风格…")));
  menu.push_back(b.separator());

  menu.push_back(b.action("editCustomPhrases", L("编辑自定义短语…")));
  menu.push_back(b.separator());

  menu.push_back(Builder::submenu("shortcuts", L("快捷键"), shortcutsMenu()));
  return menu;
}

bool pageSizeChecked(int64_t stored, int64_t n) {
  if (stored >= 9) return n == 9;
  if (stored <= 2) return false;
  return stored == n;
}

int64_t toggledFuzzy(int64_t fuzzy) {
  constexpr int64_t kLowThree = 7;
  return (fuzzy & 1) != 0 ? (fuzzy & ~kLowThree) : (fuzzy | kLowThree);
}

int64_t fontLevel(int64_t tag) { return std::clamp<int64_t>(tag, 0, 2); }

int64_t effortIndex(const std::optional<std::string>& stored) {
  if (!stored) return 0;
  for (size_t i = 0; i < kReplyEfforts.size(); ++i) {
    if (*stored == kReplyEfforts[i]) return static_cast<int64_t>(i);
  }
  return 0;
}

}  // namespace torvik::InputMenu
