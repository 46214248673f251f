#include <QCursor>
#include <QGuiApplication>
#include <filesystem>
#include <string_view>
#include <utility>

#include "AppKit/Screens.h"
#include "Foundation/Dispatch.h"
#include "IMECore/Analytics/Analytics.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/InputSession/InputSession.h"
#include "IMECore/L10n/L10n.h"
#include "MacIME/InputController/ControllerSeams.h"
#include "MacIME/InputController/InputMenu.h"
#include "MacIME/InputController/InputMenuTray.h"
#include "MacIME/InputController/InputMode.h"
#include "MacIME/InputController/MenuSeams.h"
#include "MacIME/InputController/TorvikInputController.h"
#include "MacIME/InputController/TranslateTargetMenu.h"
#include "MacIME/MacServices/CompanionApp.h"
#include "MacIME/MacServices/CustomPhrases.h"
#include "MacIME/MacServices/MacEngine.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacIME/Panels/CandidatePanel.h"
#include "MacIME/Panels/CaretGeometry.h"
#include "MacIME/Panels/PanelSettings.h"

namespace torvik {
namespace {

using imk::MenuItem;

platform::SettingsStore& settings() { return MacSettings::shared().d(); }

// Reads the Bool setting and stores its negation; returns the new value.
bool flip(std::string_view key) {
  const bool value = !settings().boolean(key);
  settings().setBool(key, value);
  return value;
}

// Where the menu's hints show: under the caret of the field, else just under the pointer.
platform::Rect hintRect(TorvikInputController* controller) {
  if (controller) return controller->cursorRect();
  platform::Point pointer;
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    pointer = platform::fromQt(QPointF(QCursor::pos()));
  }
  return CaretGeometry::cursorRect({}, pointer);
}

void toggleLearning(const MenuItem&, TorvikInputController*) { flip("learningMode"); }
void toggleGlossBelow(const MenuItem&, TorvikInputController*) { flip("glossBelow"); }
void toggleCalc(const MenuItem&, TorvikInputController*) { flip("calcOnEquals"); }
void toggleReplyAutoFill(const MenuItem&, TorvikInputController*) { flip("replyAutoFill"); }
void toggleTraditional(const MenuItem&, TorvikInputController*) { flip("traditional"); }
void toggleRememberMessages(const MenuItem&, TorvikInputController*) { flip("rememberMyMessages"); }
void toggleSpeakWord(const MenuItem&, TorvikInputController*) { flip("speakWordOnCommit"); }
void toggleSpeak(const MenuItem&, TorvikInputController*) { flip("autoSpeak"); }

void setInputMode(const MenuItem& item, TorvikInputController*) {
  if (!item.representedObject) return;
  const auto mode = InputMode::fromRawValue(*item.representedObject);
  if (!mode) return;
  mode->store(settings());
  TorvikInputController::settingsDidChange();
}

void toggleSentenceTranslation(const MenuItem&, TorvikInputController* controller) {
  const bool on = !settings().boolean("sentenceTranslation");
  if (controller) {
    InTextFeatures::shared().setSentenceTranslation(*controller, on);
  } else {
    settings().setBool("sentenceTranslation", on);
  }
}

void toggleScreenshotBall(const MenuItem&, TorvikInputController*) {
  flip("screenshotBall");
  ScreenshotFeatures::shared().updateBall();
}

void toggleScreenshotBar(const MenuItem&, TorvikInputController*) {
  flip("screenshotBar");
  ScreenshotFeatures::shared().updateScreenshotWatch();
}

void toggleSelectionTranslate(const MenuItem&, TorvikInputController*) {
  auto& desktop = DesktopServices::shared();
  if (flip("selectionTranslate") && !desktop.accessibilityTrusted()) {
    desktop.requestAccessibility();
  }
}

void toggleReplyBubble(const MenuItem&, TorvikInputController*) {
  if (!flip("replyBubble")) InTextFeatures::shared().hideBubble();
}

void toggleReplyBubbleInChat(const MenuItem&, TorvikInputController*) {
  auto& features = InTextFeatures::shared();
  if (!flip("replyBubbleInChat") && features.bubbleShownForChatBox()) features.hideBubble();
}

void toggleFuzzy(const MenuItem&, TorvikInputController*) {
  const int64_t fuzzy = InputMenu::toggledFuzzy(settings().integer("fuzzy"));
  settings().setInteger("fuzzy", fuzzy);
  // shared() waits for the engine worker first; setFuzzy() clears the caches only on a change.
  if (auto* engine = MacEngine::shared()) engine->setFuzzy(FuzzyOptions{fuzzy});
  CustomPhrases::shared().reloadIfChanged();
}

void setEnglishFontLevel(const MenuItem& item, TorvikInputController* controller) {
  settings().setInteger("englishFontLevel", InputMenu::fontLevel(item.tag));
  if (!controller) return;
  // session() waits for the engine worker.
  if (auto* session = controller->session(); session && session->isComposing()) {
    controller->refresh(true);
  }
}

void setPageSize(const MenuItem& item, TorvikInputController*) {
  settings().setInteger("pageSize", item.tag);
}

void setUILanguage(const MenuItem& item, TorvikInputController*) {
  if (!item.representedObject) return;
  settings().setString(L10n::settingsKey, *item.representedObject);
  L10n::sync(*item.representedObject);
}

void setReplyContextMode(const MenuItem& item, TorvikInputController*) {
  if (item.tag < 0 || item.tag > 2) return;
  settings().setInteger("replyContextMode", item.tag);
  if (item.tag == static_cast<int64_t>(ReplyContextMode::off)) {
    auto& features = InTextFeatures::shared();
    if (features.bubbleShownForChatBox()) features.hideBubble();
  } else if (auto& desktop = DesktopServices::shared(); !desktop.screenCaptureAllowed()) {
    desktop.requestScreenCapture();
  }
}

void setReplyEffort(const MenuItem& item, TorvikInputController*) {
  if (!item.representedObject) return;
  for (auto effort : InputMenu::kReplyEfforts) {
    if (*item.representedObject == effort) {
      settings().setString("replyEffort", effort);
      return;
    }
  }
}

void openReplyFromMenu(const MenuItem&, TorvikInputController* controller) {
  if (controller) InTextFeatures::shared().openReply(*controller);
}

void editReplyPrompt(const MenuItem&, TorvikInputController*) {
  auto& files = ReplyUserFiles::shared();
  files.reloadReplyPrompt();
  DesktopServices::shared().openWithDefaultApplication(files.replyPromptFile());
}

void resetReplyPrompt(const MenuItem&, TorvikInputController*) {
  ReplyUserFiles::shared().resetReplyPrompt();
}

void editCustomPhrases(const MenuItem&, TorvikInputController*) {
  DesktopServices::shared().openWithDefaultApplication(CustomPhrases::shared().url());
}

void openStyle(const MenuItem&, TorvikInputController*) {
  InTextFeatures::shared().openStyleFile();
}

void openMyMessages(const MenuItem&, TorvikInputController*) {
  auto& files = ReplyUserFiles::shared();
  files.loadMessages();
  const auto file = files.messagesFile();
  std::error_code error;
  if (!file.empty() && !std::filesystem::exists(file, error)) files.saveMessages();
  DesktopServices::shared().openWithDefaultApplication(file);
}

void reanalyzeStyle(const MenuItem&, TorvikInputController* controller) {
  const platform::Rect rect = hintRect(controller);
  TorvikInputController::showHint(L("正在分析你的说话风格…"), rect, 13, 2.0);
  ReplyUserFiles::shared().analyzeStyle([rect](std::string result) {
    TorvikInputController::showHint(result, rect, 13, 2.5);
    if (result == L("已更新你的说话风格")) {
      DesktopServices::shared().openWithDefaultApplication(ReplyUserFiles::shared().styleFile());
    }
  });
}

void clearMyMessages(const MenuItem&, TorvikInputController*) {
  DesktopServices::Alert alert;
  alert.message = L("清空聊天记录和说话风格？");
  alert.informativeText = L("会删除输入法记下的 %lld 条你发过的消息和总结出的说话风格，不能恢复。",
                            ReplyUserFiles::shared().messageCount());
  alert.buttons = {L("清空"), L("取消")};
  DesktopServices::shared().runAlert(std::move(alert), [](int button) {
    if (button != 0) return;
    auto& files = ReplyUserFiles::shared();
    files.clearMessages();
    files.saveMessages();
    files.clearStyle();
  });
}

void screenshotTranslate(const MenuItem&, TorvikInputController*) {
  // After the menu has closed, so it is not in the picture.
  platform::mainQueue().asyncAfter(0.3,
                                   [] { ScreenshotFeatures::shared().screenshotTranslate(false); });
}

void openSettingsApp(const MenuItem&, TorvikInputController* controller) {
  if (CompanionApp::isInstalled()) {
    DesktopServices::shared().launchApplication(CompanionApp::path(), {});
    return;
  }
  TorvikInputController::showHint(L("没找到 Zefra 设置 App"), hintRect(controller), 13, 2.0);
}

void openUpdater(const MenuItem&, TorvikInputController*) { UpdateNotices::shared().openUpdater(); }

using Action = void (*)(const MenuItem&, TorvikInputController*);

constexpr std::pair<std::string_view, Action> kActions[] = {
    {"toggleLearning", &toggleLearning},
    {"toggleGlossBelow", &toggleGlossBelow},
    {"setEnglishFontLevel", &setEnglishFontLevel},
    {"toggleSentenceTranslation", &toggleSentenceTranslation},
    {"toggleSpeakWord", &toggleSpeakWord},
    {"toggleSpeak", &toggleSpeak},
    {"toggleTraditional", &toggleTraditional},
    {"setInputMode", &setInputMode},
    {"toggleCalc", &toggleCalc},
    {"setUILanguage", &setUILanguage},
    {"toggleFuzzy", &toggleFuzzy},
    {"setPageSize", &setPageSize},
    {"openReplyFromMenu", &openReplyFromMenu},
    {"toggleReplyBubbleInChat", &toggleReplyBubbleInChat},
    {"toggleReplyBubble", &toggleReplyBubble},
    {"toggleReplyAutoFill", &toggleReplyAutoFill},
    {"setReplyContextMode", &setReplyContextMode},
    {"setReplyEffort", &setReplyEffort},
    {"editReplyPrompt", &editReplyPrompt},
    {"resetReplyPrompt", &resetReplyPrompt},
    {"openSettingsApp", &openSettingsApp},
    {"screenshotTranslate", &screenshotTranslate},
    {"toggleScreenshotBall", &toggleScreenshotBall},
    {"toggleScreenshotBar", &toggleScreenshotBar},
    {"toggleSelectionTranslate", &toggleSelectionTranslate},
    {"toggleRememberMessages", &toggleRememberMessages},
    {"openStyle", &openStyle},
    {"openMyMessages", &openMyMessages},
    {"reanalyzeStyle", &reanalyzeStyle},
    {"clearMyMessages", &clearMyMessages},
    {"editCustomPhrases", &editCustomPhrases},
    {"openUpdater", &openUpdater},
};

}  // namespace

std::vector<MenuItem> TorvikInputController::menu() { return currentMenu(); }

void TorvikInputController::performMenuAction(const MenuItem& item) { runMenuAction(item, this); }

std::vector<MenuItem> TorvikInputController::currentMenu() {
  auto& files = ReplyUserFiles::shared();
  files.reloadReplyPrompt();
  InputMenu::Facts facts;
  facts.updateVersion = UpdateNotices::shared().availableVersion();
  facts.pair = panelLearningPair();
  facts.accessibilityTrusted = DesktopServices::shared().accessibilityTrusted();
  facts.customReplyPrompt = files.replyPromptIsCustom();
  auto& features = facts.features;
  features.translation = InTextFeatures::shared().offersTranslation();
  features.reply = InTextFeatures::shared().offersReply();
  features.speech = SpeechAndTranslation::shared().canSpeak();
  features.screenshot = ScreenshotFeatures::shared().available();
  features.selectionTranslation = SelectionFeatures::shared().available();
  features.messageLog = files.available();
  features.companionApp = CompanionApp::isInstalled();
  return InputMenu::build(MacSettings::shared(), facts);
}

void TorvikInputController::showTranslateMenu(const platform::Rect& button) {
  const LearningPair pair = panelLearningPair();
  auto items = TranslateTargetMenu::build(pair, settings().string(LearningPair::translateTargetKey),
                                          settings().string(LearningPair::translateRecentKey));
  Analytics::shared()->count("tr.target.menu", 1);
  if (!candidatePanel()) return;
  platform::mainQueue().async(
      [weak = weakSelf(), items = std::move(items), x = static_cast<int>(button.origin.x)] {
        auto* bar = candidatePanel();
        if (!bar) return;
        InputMenuTray::popUpBy(bar->panel(), x, items, [weak](const MenuItem& item) {
          if (auto self = weak.lock()) self->pickTranslateTarget(item);
        });
      });
}

void TorvikInputController::pickTranslateTarget(const MenuItem& item) {
  const LearningPair pair = panelLearningPair();
  Analytics::shared()->count(TranslateTargetMenu::pick(item, pair, settings()), 1);
  macLog().info("候选窗换翻译语言 → {}",
                platform::Public(std::string(panelTranslateTarget().rawValue())));
  if (!isActivated_ || active().get() != this) return;
  if (auto* s = session(); s && s->isComposing()) refresh(true);
}

void TorvikInputController::runMenuAction(const MenuItem& item, TorvikInputController* controller) {
  for (const auto& [name, action] : kActions) {
    if (item.action == name) {
      action(item, controller);
      return;
    }
  }
}

}  // namespace torvik
