#include "MacIME/InputController/InputMenu.h"

#include <algorithm>

#include "IMECore/L10n/L10n.h"
#include "MacIME/InputController/InputMode.h"
#include "MacIME/MacServices/KeyNames.h"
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

std::vector<MenuItem> shortcutsMenu(bool commandIsAlt, const Features& features) {
  using KeyNames::Key;
  std::vector<std::string> shortcuts = {L("Shift / Caps Lock 切中英"), L("1-9 选词"),
                                        L("-/= 翻页")};
  if (features.translation) {
    shortcuts.push_back(L("单按 %@ 上屏英文", KeyNames::name(Key::command, commandIsAlt)));
  }
  shortcuts.push_back(
      L("%@ 删除选错的记忆", KeyNames::chord({Key::command}, "Backspace", commandIsAlt)));
  std::vector<MenuItem> items;
  int number = 0;
  for (auto& shortcut : shortcuts) {
    items.push_back(Builder::label("shortcut." + std::to_string(++number), std::move(shortcut)));
  }
  return items;
}

std::vector<MenuItem> inputModeMenu(Builder& b, const MacSettings& settings) {
  const InputMode current = InputMode::stored(settings.d());
  std::vector<MenuItem> items;
  for (const auto& mode : InputMode::all()) {
    // The double-pinyin schemes between full pinyin and the other ways.
    if (mode.kind == InputMode::Kind::shuangpin && mode.scheme == ShuangpinScheme::allCases()[0]) {
      items.push_back(b.separator());
    }
    if (mode.kind == InputMode::Kind::nineKey) items.push_back(b.separator());
    auto item = b.choice("setInputMode", mode.rawValue(), mode.title(), mode == current);
    item.representedObject = mode.rawValue();
    items.push_back(std::move(item));
  }
  return items;
}

// Groups of items with a separator between two groups that are not empty.
class Sections {
 public:
  explicit Sections(Builder& b) : b_(b) {}
  void add(std::vector<MenuItem> group) {
    if (group.empty()) return;
    if (!items_.empty()) items_.push_back(b_.separator());
    for (auto& item : group) items_.push_back(std::move(item));
  }
  std::vector<MenuItem> take() { return std::move(items_); }

 private:
  Builder& b_;
  std::vector<MenuItem> items_;
};

// A submenu, or nothing when it would be empty.
std::vector<MenuItem> submenuIfAny(std::string id, std::string title, std::vector<MenuItem> items) {
  if (items.empty()) return {};
  std::vector<MenuItem> one;
  one.push_back(Builder::submenu(std::move(id), std::move(title), std::move(items)));
  return one;
}

std::vector<MenuItem> candidatesMenu(Builder& b, const MacSettings& settings,
                                     const std::string& gloss) {
  Sections sections(b);
  sections.add({b.action("toggleLearning", L("候选词显示%@", gloss), b.flag("learningMode")),
                b.action("toggleGlossBelow", L("%@显示在中文下方", gloss), b.flag("glossBelow")),
                Builder::submenu("englishFontSize", L("%@字号", gloss),
                                 fontSizeMenu(b, settings.d().integer("englishFontLevel")))});
  std::vector<MenuItem> pages;
  const int64_t pageSize = settings.d().integer("pageSize");
  for (int64_t n : kPageSizes) {
    auto item = b.choice("setPageSize", std::to_string(n), L("每页 %lld 个候选", n),
                         pageSizeChecked(pageSize, n));
    item.tag = n;
    pages.push_back(std::move(item));
  }
  sections.add(std::move(pages));
  sections.add({b.action("toggleFuzzy", L("模糊音 z/zh c/ch s/sh"),
                         (settings.d().integer("fuzzy") & 1) != 0),
                b.action("toggleTraditional", L("繁体输出"), b.flag("traditional")),
                b.action("toggleCalc", L("打算式按 = 出结果"), b.flag("calcOnEquals"))});
  return sections.take();
}

std::vector<MenuItem> translationMenu(Builder& b, const Features& features, bool commandIsAlt,
                                      const std::string& learning) {
  using KeyNames::Key;
  std::vector<MenuItem> items;
  if (features.translation) {
    items.push_back(b.action(
        "toggleSentenceTranslation",
        L("上屏后整句翻译（%@）", KeyNames::chord({Key::control, Key::shift}, "T", commandIsAlt)),
        b.flag("sentenceTranslation")));
  }
  if (features.speech) {
    items.push_back(
        b.action("toggleSpeakWord", L("词上屏时朗读%@", learning), b.flag("speakWordOnCommit")));
    items.push_back(b.action("toggleSpeak", L("翻译后自动朗读%@", learning), b.flag("autoSpeak")));
  }
  return items;
}

std::vector<MenuItem> captureMenu(Builder& b, const Facts& facts, bool commandIsAlt) {
  using KeyNames::Key;
  std::vector<MenuItem> items;
  if (facts.features.screenshot) {
    items.push_back(b.action(
        "screenshotTranslate",
        L("截图翻译（%@）", KeyNames::chord({Key::option, Key::command}, "T", commandIsAlt))));
    items.push_back(
        b.action("toggleScreenshotBall", L("显示截图翻译悬浮球"), b.flag("screenshotBall")));
    items.push_back(
        b.action("toggleScreenshotBar", L("截图后浮出操作条"), b.flag("screenshotBar")));
  }
  if (facts.features.selectionTranslation) {
    items.push_back(b.action(
        "toggleSelectionTranslate",
        facts.accessibilityTrusted ? L("选中文字时显示翻译") : L("选中文字时显示翻译（需授权）"),
        b.flag("selectionTranslate")));
  }
  return items;
}

std::vector<MenuItem> messagesMenu(Builder& b) {
  return {b.action("toggleRememberMessages", L("记住我发的消息（只存本机）"),
                   b.flag("rememberMyMessages")),
          b.action("openStyle", L("我的说话风格…")), b.action("openMyMessages", L("我的聊天记录…")),
          b.action("reanalyzeStyle", L("重新分析我的说话风格")),
          b.action("clearMyMessages", L("清空聊天记录和说话风格…"))};
}

}  // namespace

std::vector<imk::MenuItem> build(const MacSettings& settings, const Facts& facts) {
  using KeyNames::Key;
  Builder b(settings);
  const Features& features = facts.features;
  const bool commandIsAlt = KeyNames::commandIsAlt(settings.d());
  const std::string gloss = facts.pair.glossLang().displayName();
  const std::string learning = facts.pair.learning.displayName();
  Sections sections(b);

  if (facts.updateVersion) {
    sections.add({b.action("openUpdater", L("更新到 %@…", *facts.updateVersion))});
  }
  std::vector<MenuItem> typing;
  typing.push_back(Builder::submenu("inputMode", L("输入方式"), inputModeMenu(b, settings)));
  typing.push_back(Builder::submenu("candidates", L("候选词"), candidatesMenu(b, settings, gloss)));
  for (auto& item : submenuIfAny("translation", L("翻译与朗读"),
                                 translationMenu(b, features, commandIsAlt, learning))) {
    typing.push_back(std::move(item));
  }
  sections.add(std::move(typing));

  std::vector<MenuItem> helpers;
  if (features.reply) {
    helpers.push_back(b.action(
        "openReplyFromMenu",
        L("帮我回复（%@）", KeyNames::chord({Key::control, Key::shift}, "R", commandIsAlt))));
    helpers.push_back(Builder::submenu("replySettings", L("帮我回复设置"),
                                       replySettingsMenu(b, settings, facts)));
  }
  for (auto& item :
       submenuIfAny("capture", L("截图与划词翻译"), captureMenu(b, facts, commandIsAlt))) {
    helpers.push_back(std::move(item));
  }
  if (features.messageLog) {
    helpers.push_back(Builder::submenu("messages", L("我的消息与说话风格"), messagesMenu(b)));
  }
  sections.add(std::move(helpers));

  std::vector<MenuItem> general;
  general.push_back(b.action("editCustomPhrases", L("编辑自定义短语…")));
  general.push_back(
      Builder::submenu("uiLanguage", L("界面语言"), interfaceLanguageMenu(b, settings)));
  if (features.companionApp) general.push_back(b.action("openSettingsApp", L("打开 Zefra 设置…")));
  general.push_back(
      Builder::submenu("shortcuts", L("快捷键"), shortcutsMenu(commandIsAlt, features)));
  sections.add(std::move(general));
  return sections.take();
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
