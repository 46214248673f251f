#include "MacIME/InTextTranslation/CommandTapSwaps.h"

#include "Foundation/Dispatch.h"
#include "Foundation/Logger.h"
#include "IMECore/AI/MacAI.h"
#include "IMECore/AI/MacTranslator.h"
#include "IMECore/Analytics/Analytics.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/InputSession/InputSession.h"
#include "IMECore/L10n/L10n.h"
#include "IMECore/Languages/LearningPair.h"
#include "IMECore/Text/Text.h"
#include "MacIME/InTextTranslation/SentenceText.h"
#include "MacIME/InTextTranslation/SpeechSeams.h"
#include "MacIME/InputController/ControllerSeams.h"
#include "MacIME/InputController/ReplaceSeams.h"
#include "MacIME/InputController/TorvikInputController.h"
#include "MacIME/MacServices/MacEngine.h"
#include "MacIME/MacServices/MacEngineWorker.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacIME/Panels/PanelSettings.h"

namespace torvik {

namespace {

using platform::Public;

constexpr double kPendingSeconds = 12;
constexpr double kSwapLifetime = 1800;
constexpr int64_t kSentenceWindow = 2000;
constexpr int64_t kWholeBoxLimit = 1000;
constexpr size_t kSelectionLimit = 3000;

std::optional<CommandTapSwaps::Swap>& swapSlot() {
  static std::optional<CommandTapSwaps::Swap> swap;
  return swap;
}

double wallNow() { return MacEngine::clock()->now(); }
double monotonicNow() { return MacEngine::clock()->monotonic(); }

int64_t utf16Length(std::string_view text) { return static_cast<int64_t>(text::utf16Length(text)); }

bool isLineBreak(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Typographic quotes count as the straight ones an application may have turned them into.
std::string straightQuotes(std::string_view text) {
  std::u32string scalars = text::scalars(text);
  for (char32_t& c : scalars) {
    if (c == 0x2019 || c == 0x2018) c = U'\'';
    if (c == 0x201D || c == 0x201C) c = U'"';
  }
  return text::utf8(scalars);
}

void requestHint(TorvikInputController& controller, LangCode target) {
  TorvikInputController::showHint(std::string(target.shortLabel()) + "…", controller.cursorRect(),
                                  22, 0.7);
}

// Without an AI service nothing was asked and another tap would fail alike: the hint names what
// is missing, in the words of the selection's card.
void failureHint(TorvikInputController& controller) {
  const std::string text = SpeechAndTranslation::shared().canTranslate()
                               ? L("翻译失败，再按一次 ⌘ 重试")
                               : L("翻译失败：") + AIError::unconfigured().message();
  TorvikInputController::showHint(text, controller.cursorRect(), 13, 1.8);
}

void giveUp(std::string_view reason) {
  macLog().info("单按⌘整句翻译 不做：{}", Public(reason));
}

bool speaksOnCommit() { return MacSettings::shared().d().boolean("speakWordOnCommit"); }

// Whether a caret at `caret` may stand for the selection the selection bar recorded: GTK's
// entries and Chromium's fields report a selection as a caret at one of its ends, where the
// selected text then lies right before or right after it. A caret anywhere else means that the
// selection was in another part of the window or has been typed over, and the tap is for the
// sentence before the caret. When neither the recorded text nor the field's is known, nothing
// rules it out.
bool recordedSelectionMayBeAt(int64_t caret, imk::TextClient& client) {
  // The recorded text is trimmed; the field's selection may have spaces or a line break at its
  // ends.
  constexpr int64_t kEdgeSlack = 64;
  const auto recorded = SelectionSwaps::shared().recordedSelectionText();
  if (!recorded || recorded->empty()) return true;
  const int64_t reach = utf16Length(*recorded) + kEdgeSlack;
  const int64_t start = std::max<int64_t>(0, caret - reach);
  const auto before = client.substring({start, caret - start});
  const auto after = client.substring({caret, reach});
  if (!before && !after) return true;
  return (before && text::trimWhitespaceAndNewlines(*before).ends_with(*recorded)) ||
         (after && text::trimWhitespaceAndNewlines(*after).starts_with(*recorded));
}

}  // namespace

CommandTapSwaps::CommandTapSwaps(Environment environment) : environment_(std::move(environment)) {}

const std::optional<CommandTapSwaps::Swap>& CommandTapSwaps::lastSwap() { return swapSlot(); }
void CommandTapSwaps::resetLastSwap() { swapSlot().reset(); }

double& CommandTapSwaps::PendingTimes::of(const TorvikInputController& controller) {
  return until.try_emplace(&controller, -1e300).first->second;
}

void CommandTapSwaps::forget(const TorvikInputController& controller) {
  pending_->until.erase(&controller);
}

LangCode CommandTapSwaps::englishTarget() {
  const LearningPair pair = panelLearningPair();
  const auto stored = MacSettings::shared().d().string(LearningPair::translateTargetKey);
  if (auto explicitTarget = pair.translateOverride(stored)) return *explicitTarget;
  return pair.native != LangCode::zh ? pair.native : pair.learning;
}

// ---- English commit ------------------------------------------------------------------------------

void CommandTapSwaps::commitEnglish(TorvikInputController& controller) {
  controller.flushPending(true);
  InputSession* session = controller.session();
  if (!session || !session->isComposing()) return;
  const auto& candidates = session->candidates();
  const int64_t index = controller.pageStart() + controller.highlight();
  if (index < 0 || index >= static_cast<int64_t>(candidates.size())) return;
  const Candidate candidate = candidates[static_cast<size_t>(index)];
  const std::string raw = session->raw();
  const LangCode target = englishTarget();

  auto weak = controller.weakSelf();
  auto commit = [weak, raw](const std::string& text, LangCode language) {
    auto controller = weak.lock();
    if (!controller) return;
    InputSession* s = controller->session();
    if (!s || s->raw() != raw || !s->isComposing()) return;
    s->reset();
    controller->insert(text);
    controller->hideCandidates("英文上屏");
    Analytics::shared()->count("en.commit", 1);
    auto& settings = MacSettings::shared().d();
    static_cast<void>(settings.setInteger("commandEnglishUses",
                                          settings.integer("commandEnglishUses") + 1));
    if (speaksOnCommit() && language != panelLearningPair().native) {
      Pronouncer::shared().speak(text, language, true, 1);
    }
  };

  if (target == LangCode::en && candidate.kind != Candidate::Kind::sentence) {
    MacEngineWorker::shared().waitUntilIdle();
    if (auto engine = MacEngine::shared()) {
      if (auto gloss = engine->gloss(candidate)) {
        if (auto word = PinyinEngine::primaryEnglish(*gloss)) {
          commit(*word, LangCode::en);
          return;
        }
      }
    }
  }
  MacTranslator& translator = environment_.translator();
  if (auto cached = translator.cached(candidate.text, target)) {
    commit(*cached, target);
    return;
  }
  requestHint(controller, target);
  translator.translate(candidate.text, target, nullptr, nullptr,
                       [commit, target](std::optional<std::string> text) {
                         if (text) commit(*text, target);
                       });
}

// ---- A tap with nothing composed ---------------------------------------------------------------

bool CommandTapSwaps::replaceLastSentenceWithEnglish(TorvikInputController& controller,
                                                     bool afterKey) {
  imk::TextClient* client = controller.client();
  if (!controller.isActivated() || !client) return false;
  const imk::TextRange selection = client->selectedRange();
  if (monotonicNow() < pending_->of(controller)) return true;
  const std::string bundle = client->bundleIdentifier();
  const auto bundleOrNone =
      bundle.empty() ? std::nullopt : std::optional<std::string_view>(bundle);
  if (!selection.isNotFound() && selection.length == 0 &&
      toggleLastSwap(controller, selection.location, *client)) {
    return true;
  }
  // A client that reports only its caret may still hold a selection the selection bar recorded
  // (GTK's entries report no selection to the input method).
  if (selection.isNotFound() || selection.length == 0) {
    if (SelectionSwaps::shared().togglePastedSwap(bundleOrNone)) return true;
    if ((selection.isNotFound() || recordedSelectionMayBeAt(selection.location, *client)) &&
        SelectionSwaps::shared().translateRecordedSelectionInPlace(bundleOrNone)) {
      return true;
    }
  }
  if (!selection.isNotFound() && selection.length > 0) {
    return replaceSelectionWithTranslation(controller, selection, *client);
  }
  if (selection.isNotFound()) {
    if (!afterKey) {
      platform::mainQueue().async(
          [this, alive = std::weak_ptr<bool>(alive_), weak = controller.weakSelf()] {
            auto c = weak.lock();
            if (!alive.expired() && c) static_cast<void>(replaceLastSentenceWithEnglish(*c, true));
          });
      return true;
    }
    giveUp("输入框报不出光标位置");
    return false;
  }
  if (!TorvikInputController::chineseModeEverywhere()) return false;
  return swapSentence(controller, selection.location, *client);
}

bool CommandTapSwaps::swapSentence(TorvikInputController& controller, int64_t caret,
                                   imk::TextClient& client) {
  std::optional<SentenceText::Stretch> stretch;
  bool fromBox = false;
  if (caret > 0) {
    const int64_t start = std::max<int64_t>(0, caret - kSentenceWindow);
    const auto text = client.substring({start, caret - start});
    if (text && utf16Length(*text) == caret - start) {
      const std::u32string scalars = text::scalars(*text);
      if (!scalars.empty() && isLineBreak(scalars.back())) return false;
      // The client does not tell the box's whole length: a box read from its start counts as
      // whole within the limit.
      const bool wholeBox = start == 0 && caret <= kWholeBoxLimit;
      stretch = SentenceText::span(*text, wholeBox);
      if (!stretch) return false;
      fromBox = true;
    }
  }
  if (!fromBox) {
    stretch = SentenceText::tail(controller.typedTail());
    if (!stretch) {
      const std::string bundle = client.bundleIdentifier();
      giveUp("读不出输入框文字，也没有刚打的句子（" + (bundle.empty() ? std::string("?") : bundle) +
             "）");
      return false;
    }
  }
  const int64_t n = utf16Length(stretch->target);
  if (caret < n) {
    giveUp("光标前的字数对不上");
    return false;
  }
  const imk::TextRange range{caret - n, n};
  const std::string bundle = client.bundleIdentifier();
  auto weak = controller.weakSelf();
  auto apply = [pending = pending_, hideCard = environment_.hideCard, weak, range, caret, fromBox,
                bundle, stretch = *stretch](const std::string& translation) {
    auto controller = weak.lock();
    if (!controller) return;
    pending->of(*controller) = -1e300;
    imk::TextClient* client = controller->client();
    if (!controller->isActivated() || !client) return;
    const std::string trimmed(text::trimWhitespaceAndNewlines(translation));
    if (trimmed.empty()) return;
    if (fromBox) {
      if (client->substring(range) != stretch.target) {
        macLog().info("单按⌘整句翻译 放弃：原文变了");
        return;
      }
    } else if (client->selectedRange() != imk::TextRange{caret, 0}) {
      macLog().info("单按⌘整句翻译 放弃：光标挪了");
      return;
    }
    controller->replaceBeforeCursor(stretch.target, range, trimmed, *client);
    swapSlot() = Swap{bundle, stretch.target, trimmed, true, range.location + utf16Length(trimmed),
                      wallNow()};
    Analytics::shared()->count("tr.replace", 1);
    controller->forgetTypedText();
    macLog().info("单按⌘整句翻译 已替换 {} 个字（{}）", Public(range.length),
                  Public(fromBox ? "按输入框文字" : "按刚打的内容"));
    if (hideCard) hideCard();
    if (speaksOnCommit()) {
      const auto side = QuickTranslator::shared().learningSide(stretch.source, trimmed);
      if (side && side->text == trimmed) Pronouncer::shared().speak(side->text, side->lang, true, 1);
    }
  };

  MacTranslator& translator = environment_.translator();
  if (auto cached = translator.cached(stretch->source)) {
    apply(*cached);
    return true;
  }
  requestHint(controller, translator.target(stretch->source));
  pending_->of(controller) = monotonicNow() + kPendingSeconds;
  translator.translate(stretch->source, std::nullopt, nullptr, nullptr,
                       [pending = pending_, weak, apply](std::optional<std::string> text) {
                         if (text) {
                           apply(*text);
                           return;
                         }
                         macLog().info("单按⌘整句翻译 翻译失败");
                         auto controller = weak.lock();
                         if (!controller) return;
                         pending->of(*controller) = -1e300;
                         if (controller->isActivated()) failureHint(*controller);
                       });
  return true;
}

// ---- Switching the last swap -------------------------------------------------------------------

bool CommandTapSwaps::toggleLastSwap(TorvikInputController& controller, int64_t caret,
                                     imk::TextClient& client) {
  auto& swap = swapSlot();
  if (!swap || wallNow() - swap->at >= kSwapLifetime || swap->bundle != client.bundleIdentifier()) {
    return false;
  }
  const std::string& shown = swap->showingTranslated ? swap->translated : swap->original;
  const std::string& other = swap->showingTranslated ? swap->original : swap->translated;
  const int64_t j = utf16Length(shown);
  if (j == 0 || caret < j || other.empty()) return false;
  const imk::TextRange range{caret - j, j};
  const auto there = client.substring(range);
  if (there && utf16Length(*there) == j) {
    if (straightQuotes(*there) != straightQuotes(shown)) return false;
  } else if (caret != swap->cursor || !controller.typedTail().empty()) {
    return false;
  }
  const std::string from = shown, to = other;
  controller.replaceBeforeCursor(from, range, to, client);
  swap->showingTranslated = !swap->showingTranslated;
  swap->cursor = range.location + utf16Length(to);
  swap->at = wallNow();
  controller.forgetTypedText();
  Analytics::shared()->count("tr.toggle", 1);
  const std::string side = swap->showingTranslated ? "译文" : "原文";
  macLog().info("单按⌘ 切回{}（{} → {} 个字）", Public(side), Public(j), Public(utf16Length(to)));
  TorvikInputController::showHint(L(side), controller.cursorRect(), 13, 0.8);
  return true;
}

// ---- Translating the selection -----------------------------------------------------------------

bool CommandTapSwaps::replaceSelectionWithTranslation(TorvikInputController& controller,
                                                      imk::TextRange range,
                                                      imk::TextClient& client) {
  const std::string bundle = client.bundleIdentifier();
  const auto selected = client.substring(range);
  if (!selected || utf16Length(*selected) != range.length) {
    const auto bundleOrNone =
        bundle.empty() ? std::nullopt : std::optional<std::string_view>(bundle);
    if (SelectionSwaps::shared().translateRecordedSelectionInPlace(bundleOrNone)) return true;
    macLog().info("单按⌘翻译选中 不做：读不出选中的文字（{}）",
                  Public(bundle.empty() ? std::string("?") : bundle));
    return false;
  }
  const std::string trimmed(text::trimWhitespaceAndNewlines(*selected));
  bool hasLetter = false;
  for (const auto& character : text::characters(trimmed)) {
    if (text::isLetter(character)) {
      hasLetter = true;
      break;
    }
  }
  if (!hasLetter) return false;
  if (text::characterCount(trimmed) > kSelectionLimit) {
    TorvikInputController::showHint(L("选中的文字太长了，分段再翻"), controller.cursorRect(), 13,
                                    1.8);
    return true;
  }
  auto& quick = QuickTranslator::shared();
  const LangCode target = quick.target(trimmed);
  const bool worthSpeaking = target != panelLearningPair().native;
  requestHint(controller, target);
  pending_->of(controller) = monotonicNow() + kPendingSeconds;
  auto weak = controller.weakSelf();
  const std::string original = *selected;
  quick.translate(trimmed, [pending = pending_, weak, bundle, range, original, trimmed, target,
                            worthSpeaking](std::optional<std::string> translation) {
    // Handed to the main queue: the translator may answer before translate() returns.
    platform::mainQueue().async([pending, weak, bundle, range, original, trimmed, target,
                                 worthSpeaking, translation] {
      auto controller = weak.lock();
      if (!controller) return;
      pending->of(*controller) = -1e300;
      imk::TextClient* client = controller->client();
      if (!controller->isActivated() || !client || client->bundleIdentifier() != bundle) return;
      const std::string text(
          translation ? text::trimWhitespaceAndNewlines(*translation) : std::string_view());
      if (text.empty()) {
        macLog().info("单按⌘翻译选中 翻译失败");
        failureHint(*controller);
        return;
      }
      if (client->selectedRange() != range || client->substring(range) != original) {
        macLog().info("单按⌘翻译选中 放弃：选中的内容变了");
        return;
      }
      std::string replacement = text;
      if (const size_t at = original.find(trimmed); at != std::string::npos) {
        replacement = original.substr(0, at) + text + original.substr(at + trimmed.size());
      }
      client->insertText(replacement, range);
      swapSlot() = Swap{bundle, original, replacement, true,
                        range.location + utf16Length(replacement), wallNow()};
      Analytics::shared()->count("tr.sel_replace", 1);
      controller->forgetTypedText();
      SelectionSwaps::shared().selectionReplaced();
      macLog().info("单按⌘翻译选中 已替换 {} 个字（→{}，{}，换完光标 {}，应在 {}）", Public(range.length),
                    Public(target.rawValue()), Public(bundle.empty() ? std::string("?") : bundle),
                    Public(client->selectedRange().location), Public(range.location + utf16Length(replacement)));
      if (worthSpeaking && speaksOnCommit()) Pronouncer::shared().speak(text, target, true, 1);
    });
  });
  return true;
}

}  // namespace torvik
