#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Events/InputActivity.h"
#include "Foundation/Logger.h"
#include "IMECore/Analytics/Analytics.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/InputSession/InputSession.h"
#include "IMECore/Languages/Arithmetic.h"
#include "IMECore/Text/Text.h"
#include "IMECore/UserLexicon/UserLexicon.h"
#include "MacIME/InputController/ControllerSeams.h"
#include "MacIME/InputController/TorvikInputController.h"
#include "MacIME/MacServices/CustomPhrases.h"
#include "MacIME/MacServices/MacEngine.h"
#include "MacIME/MacServices/MacEngineWorker.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacIME/Panels/FocusKeepingMenu.h"

namespace torvik {

namespace controller_detail {
bool& chineseMode();
std::optional<bool>& lastCapsLock();
std::vector<double>& keyWork();
std::vector<double>& keyWait();
}  // namespace controller_detail

namespace {

using imk::KeyEvent;
using platform::Public;
namespace Flag = imk::ModifierFlag;
namespace Code = imk::KeyCode;

constexpr uint64_t kControlOptionCommand = Flag::control | Flag::option | Flag::command;
constexpr uint64_t kShiftControlOption = Flag::shift | Flag::control | Flag::option;
constexpr uint64_t kAnyModifier = Flag::shift | kControlOptionCommand;

bool isLowercaseAsciiLetter(std::string_view chars) {
  return chars.size() == 1 && chars[0] >= 'a' && chars[0] <= 'z';
}

bool isAsciiLetter(std::string_view chars) {
  return chars.size() == 1 && std::isalpha(static_cast<unsigned char>(chars[0]));
}

// The single Unicode scalar of `chars`, or nothing when it holds none or several.
std::optional<char32_t> singleScalar(std::string_view chars) {
  const auto scalars = text::scalars(chars);
  if (scalars.size() != 1) return std::nullopt;
  return scalars[0];
}

bool isSingleNumeric(std::string_view chars) {
  const auto scalar = singleScalar(chars);
  return scalar && u_getNumericValue(static_cast<UChar32>(*scalar)) != U_NO_NUMERIC_VALUE;
}

// The value 1 to 9 of a single digit character; 0 for anything else.
int digitValue(std::string_view chars) {
  const auto scalar = singleScalar(chars);
  if (!scalar) return 0;
  const double value = u_getNumericValue(static_cast<UChar32>(*scalar));
  if (value == U_NO_NUMERIC_VALUE || value < 1 || value > 9 || value != std::floor(value)) return 0;
  return static_cast<int>(value);
}

// The nine-key layout's keypad: the digit whose key carries a letter, as on a telephone.
std::optional<std::string> keypadDigit(std::string_view chars) {
  if (chars.size() != 1) return std::nullopt;
  const char c = chars[0];
  if (c >= '2' && c <= '9') return std::string(chars);
  if (!std::isalpha(static_cast<unsigned char>(c))) return std::nullopt;
  static constexpr std::string_view kKeypad = "22233344455566677778889999";
  const auto index = static_cast<size_t>(std::tolower(static_cast<unsigned char>(c)) - 'a');
  return std::string(1, kKeypad[index]);
}

// What a key types into the composition in the session's input mode: a letter (lower-cased),
// in the nine-key layout a keypad digit, and in a double-pinyin scheme that has a final on ";"
// that key once a syllable has begun. None for every other key.
std::optional<std::string> compositionKey(const InputSession& session, std::string_view chars,
                                          bool composing) {
  if (session.layout() == InputSession::Layout::pinyin9) return keypadDigit(chars);
  if (isAsciiLetter(chars)) return text::asciiLowercased(chars);
  if (composing && chars == ";" && session.shuangpin() && session.shuangpin()->usesSemicolon()) {
    return std::string(chars);
  }
  return std::nullopt;
}

bool isPunctuationOrSymbol(std::string_view chars) {
  const auto scalar = singleScalar(chars);
  if (!scalar) return false;
  const auto mask = U_GET_GC_MASK(static_cast<UChar32>(*scalar));
  return (mask & (U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

std::string summary(std::vector<double> samples) {
  if (samples.empty()) return "无";
  std::sort(samples.begin(), samples.end());
  const size_t count = samples.size();
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "中位 %.1fms · P95 %.1fms · 最慢 %.1fms", samples[count / 2],
                samples[std::min(count - 1, static_cast<size_t>(std::floor(count * 0.95)))],
                samples.back());
  return buffer;
}

}  // namespace

// ---- The event handler -------------------------------------------------------------------------

bool TorvikInputController::handleEvent(const KeyEvent& event) {
  const bool keyDown = event.type == KeyEvent::Type::keyDown;
  if (keyDown && FocusKeepingMenu::isOpen()) {
    // A menu of the bar or of the reply panel leaves the keys with the field: Escape closes it, as
    // it closes a menu that holds the keyboard, and any other key closes it and then does its
    // usual work.
    FocusKeepingMenu::close();
    if (event.keyCode == Code::escape) return true;
  }
  if (keyDown) {
    MacEngineWorker::shared().cancelAllAndWait();
    resolveSensitiveBeforeKey();
    if (event.keyCode == Code::tab) {
      // Tab usually moves the focus to another field.
      platform::mainQueue().asyncAfter(0.15, [weak = weakSelf()] {
        if (auto self = weak.lock()) self->refreshSensitive();
      });
    }
  }
  if (sensitive_) return false;
  if (keyDown && (event.modifierFlags & (Flag::control | Flag::command)) == 0) {
    auto& features = InTextFeatures::shared();
    if (features.translationPanelVisible() && !features.translationPanelDragging()) {
      features.hideTranslationForTyping(*this);
    }
  }
  const double t0 = monotonicNow();
  const bool handled = process(event);
  if (keyDown && !handled) notePassthroughKey(event);
  if (keyDown && handled) {
    UpdateNotices::shared().noteTyping();
    noteKeyLatency(t0 - event.timestamp, monotonicNow() - t0);
    return true;
  }
  return keyDown ? false : handled;
}

// ---- The router --------------------------------------------------------------------------------

bool TorvikInputController::process(const KeyEvent& event) {
  auto* s = session();
  if (!s) return false;
  if (event.type == KeyEvent::Type::flagsChanged) return processModifiers(event);
  if (event.type != KeyEvent::Type::keyDown) return false;

  const uint64_t flags = event.modifierFlags;
  const uint64_t mods = flags & kControlOptionCommand;
  const std::string& chars = event.characters;
  const uint16_t keyCode = event.keyCode;
  auto& features = InTextFeatures::shared();
  const std::string bundle = client() ? client()->bundleIdentifier() : std::string();

  if (flags & Flag::shift) {
    shiftUsedWithKey_ = true;
  } else {
    shiftDown_ = false;
  }
  if (flags & Flag::command) {
    commandUsedWithKey_ = true;
  } else {
    commandDown_ = false;
  }
  features.noteKeyDown(event, bundle);

  if (mods == Flag::control && (flags & Flag::shift)) {
    if (keyCode == Code::t) {
      features.setSentenceTranslation(*this,
                                      !MacSettings::shared().d().boolean("sentenceTranslation"));
      return true;
    }
    if (keyCode == Code::r) {
      features.openReply(*this);
      return true;
    }
  }
  if ((keyCode == Code::returnKey || keyCode == Code::keypadEnter) && !s->isComposing() &&
      (flags & kAnyModifier) == 0) {
    features.recordSentMessage(*this);
    features.noteMessageSent(bundle);
    sentence_.clear();
  }
  if (features.replyPanelVisible() && !s->isComposing() &&
      features.handleReplyKey(*this, keyCode, chars, mods)) {
    return true;
  }
  if (mods != 0) {
    if (mods == Flag::command && s->isComposing() && keyCode == Code::deleteKey) {
      flushPending(true);
      if (auto* now = session()) now->forget(pageStart_ + highlight_);
      Analytics::shared()->count("cand.forget", 1);
      MacEngine::saveUserLexicon();
      refresh(true);
      return true;
    }
    if (s->isComposing()) commitRawIfComposing();
    if (auto* now = session()) now->endChain(true);
    return false;
  }
  if (s->isComposing()) return handleComposing(event, keyCode, chars);

  if (chars == "=" && MacSettings::shared().d().boolean("calcOnEquals")) {
    if (auto result = Arithmetic::trailingResult(textBeforeCursor(120))) {
      s->endChain(true);
      insert("=" + *result);
      Analytics::shared()->count("calc.equals", 1);
      return true;
    }
  }

  if (controller_detail::chineseMode()) {
    // The settings file may have been changed by another program without a word to us (only the
    // companion app sends "settingsChanged"): each composition starts in the mode and with the
    // fuzzy rules it holds now. The store answers from its cache while the file is unchanged.
    applyStoredTypingSettings();
    // A lower-case letter, or in the nine-key layout a digit from 2 to 9, starts a composition.
    const bool nineKey = s->layout() == InputSession::Layout::pinyin9;
    const bool starts = (flags & Flag::shift) == 0 &&
                        (nineKey ? keypadDigit(chars).has_value() : isLowercaseAsciiLetter(chars));
    if (keyCode == Code::escape) {
      s->endChain(false);
    } else if (keyCode == Code::deleteKey) {
      s->backspaceCommitted(contextBeforeCursor(), std::nullopt);
    } else if (!isLowercaseAsciiLetter(chars) && !starts) {
      s->endChain(true);
    }
    if (starts) {
      features.orderOutTranslationPanel();
      CustomPhrases::shared().reloadIfChanged();
      resetPaging();
      if (auto* now = session()) now->setLeftContext(contextBeforeCursor());
      shownDisplay_.clear();
      typeLetter(*compositionKey(*s, chars, false));
      lastInsertedDigit_ = false;
      return true;
    }
    if (isSingleNumeric(chars)) {
      lastInsertedDigit_ = true;
      return false;
    }
    const auto punctuation = chinesePunctuation(chars);
    if (!punctuation) {
      lastInsertedDigit_ = false;
      return false;
    }
    insert(*punctuation);
    const auto characters = text::characters(*punctuation);
    if (!characters.empty() && features.isSentenceTerminator(characters.back())) {
      features.scheduleTranslation(*this, true);
    }
    lastInsertedDigit_ = false;
    return true;
  }

  s->endChain(true);
  if ((flags & Flag::capsLock) && isAsciiLetter(chars)) {
    insert((flags & Flag::shift) ? text::asciiUppercased(chars) : text::asciiLowercased(chars));
    return true;
  }
  return false;
}

bool TorvikInputController::processModifiers(const KeyEvent& event) {
  const uint64_t flags = event.modifierFlags;
  const double now = monotonicNow();
  auto& lastCaps = controller_detail::lastCapsLock();
  const bool caps = (flags & Flag::capsLock) != 0;
  if (lastCaps && *lastCaps != caps) {
    lastCaps = caps;
    // Caps Lock on selects English input and off selects Chinese.
    if (!caps != controller_detail::chineseMode()) toggleMode();
    return false;
  }
  lastCaps = caps;

  auto& activity = platform::InputActivity::shared();
  const double lastMouseDown = activity.lastLeftMouseDown();
  auto loneTap = [&](bool usedWithKey, double downAt, uint64_t forbidden) {
    const double elapsed = now - downAt;
    return !usedWithKey && elapsed < 1.0 && lastMouseDown < downAt &&
           !activity.mouseButtonsDown() && !activity.somethingPressed(elapsed) &&
           (flags & forbidden) == 0;
  };

  const bool command = (flags & Flag::command) != 0;
  if (command && !commandDown_) {
    commandDown_ = true;
    commandUsedWithKey_ = false;
    commandDownAt_ = now;
    InTextFeatures::shared().cancelPendingTranslation(*this);
  } else if (!command && commandDown_) {
    commandDown_ = false;
    if (loneTap(commandUsedWithKey_, commandDownAt_, kShiftControlOption)) {
      auto* s = session();
      if (s && s->isComposing()) {
        InTextFeatures::shared().commitEnglish(*this);
        return true;
      }
      if (InTextFeatures::shared().replaceLastSentenceWithEnglish(*this)) return true;
    }
  }

  const bool shift = (flags & Flag::shift) != 0;
  if (shift && !shiftDown_) {
    shiftDown_ = true;
    shiftUsedWithKey_ = false;
    shiftDownAt_ = now;
    return false;
  }
  if (!shift && shiftDown_) {
    shiftDown_ = false;
    if (loneTap(shiftUsedWithKey_, shiftDownAt_, Flag::control | Flag::option | Flag::command)) {
      toggleMode();
    }
  }
  return false;
}

std::optional<std::string> TorvikInputController::chinesePunctuation(std::string_view character) {
  if (!controller_detail::chineseMode()) return std::nullopt;
  if (lastInsertedDigit_ && (character == "." || character == "," || character == ":")) {
    return std::nullopt;
  }
  if (character == "\"") {
    quoteOpen_ = !quoteOpen_;
    return quoteOpen_ ? "“" : "”";
  }
  if (character == "'") {
    singleQuoteOpen_ = !singleQuoteOpen_;
    return singleQuoteOpen_ ? "‘" : "’";
  }
  static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
      {",", "，"},  {".", "。"}, {"?", "？"}, {"!", "！"}, {";", "；"}, {":", "："},
      {"\\", "、"}, {"(", "（"}, {")", "）"}, {"[", "【"}, {"]", "】"}, {"<", "《"},
      {">", "》"},  {"$", "￥"}, {"^", "……"}, {"_", "——"}, {"~", "～"}};
  for (const auto& [typed, chinese] : kTable) {
    if (character == typed) return std::string(chinese);
  }
  return std::nullopt;
}

void TorvikInputController::toggleMode() {
  if (auto* s = session()) {
    if (s->isComposing()) endComposingAsTyped("原样上屏");
    if (auto* now = session()) now->endChain(true);
  }
  auto& chinese = controller_detail::chineseMode();
  chinese = !chinese;
  Analytics::shared()->count("lang.toggle", 1);
  // The mode glyphs themselves, as the status icon shows them, in every interface language: "中"
  // is also the menu's middle font size, and its translation ("Medium") would mislead here.
  showHint(chinese ? "中" : "英", cursorRect(), 22, 0.7);
}

void TorvikInputController::notePassthroughKey(const KeyEvent& event) {
  if (event.modifierFlags & (Flag::control | Flag::command)) {
    typedTail_.clear();
    sentence_.clear();
    return;
  }
  if (event.keyCode == Code::deleteKey) {
    if (!typedTail_.empty()) {
      typedTail_ = text::characterPrefix(
          typedTail_, static_cast<int64_t>(text::characterCount(typedTail_)) - 1);
    }
    if (!sentence_.empty()) {
      sentence_ = text::characterPrefix(sentence_,
                                        static_cast<int64_t>(text::characterCount(sentence_)) - 1);
    }
    translationFollowUp();
    Analytics::shared()->count("type.delete", 1);
    return;
  }
  const auto scalar = singleScalar(event.characters);
  if (scalar && *scalar > 0x1F && *scalar != 0x7F && !(*scalar >= 0xF700 && *scalar <= 0xF8FF)) {
    appendTyped(event.characters);
    if (!sentence_.empty()) sentence_ += event.characters;
    translationFollowUp();
    Analytics::shared()->count("type.pass_chars", 1);
    return;
  }
  typedTail_.clear();
  sentence_.clear();
  sentenceStartRect_.reset();
}

void TorvikInputController::translationFollowUp() {
  InTextFeatures::shared().translationFollowUp(*this);
}

void TorvikInputController::noteKeyLatency(double wait, double work) {
  auto& works = controller_detail::keyWork();
  auto& waits = controller_detail::keyWait();
  works.push_back(work * 1000.0);
  const bool sampled = wait > 0 && wait < 5;
  if (sampled) waits.push_back(wait * 1000.0);
  if (work >= 0.15 || (sampled && wait >= 0.15)) {
    macLog().info("单键慢耗时：排队 {}ms，处理 {}ms",
                  Public(static_cast<int64_t>(std::max(0.0, wait * 1000.0))),
                  Public(static_cast<int64_t>(work * 1000.0)));
  }
  if (works.size() >= 300) {
    macLog().info("按键耗时（最近 {} 键）按键里：{}｜排队：{}",
                  Public(static_cast<int64_t>(works.size())), Public(summary(works)),
                  Public(summary(waits)));
    works.clear();
    waits.clear();
  }
}

// ---- Keys while composing ----------------------------------------------------------------------

bool TorvikInputController::handleComposing(const KeyEvent& event, uint16_t keyCode,
                                            std::string_view chars) {
  static_cast<void>(event);
  auto* typing = session();
  if (!typing) return false;
  // Keys that type into the composition go on the deferred road like letters.
  const bool letter = compositionKey(*typing, chars, true).has_value();
  if (keyCode != Code::returnKey && keyCode != Code::keypadEnter && keyCode != Code::escape &&
      !letter) {
    const bool pagingKey =
        chars == "-" || chars == "=" || chars == "[" || chars == "]" || chars == "'";
    // Space and punctuation pick a candidate next, which publishes the result anyway.
    const bool picks = keyCode == Code::space || (!pagingKey && isPunctuationOrSymbol(chars));
    flushPending(!picks);
  }
  auto* s = session();
  if (!s) return true;
  const auto count = static_cast<int64_t>(s->candidates().size());
  const bool nineKey = s->layout() == InputSession::Layout::pinyin9;

  switch (keyCode) {
    case Code::returnKey:
    case Code::keypadEnter:
      endComposingAsTyped("回车原样上屏");
      return true;
    case Code::space:
      pick(pageStart_ + highlight_);
      return true;
    case Code::deleteKey:
      clearEngineDeferral();
      s->backspace();
      clearEngineDeferral();
      resetPaging();
      refresh(true);
      return true;
    case Code::escape:
      s->reset();
      cancelPending();
      if (auto* c = client()) c->setMarkedText("", {0, 0}, {imk::kNotFound, 0});
      markedDisplay_.clear();
      hideCandidates("Esc取消");
      return true;
    case Code::left:
      if (highlight_ > 0) {
        --highlight_;
      } else if (!earlierPages_.empty()) {
        pageStart_ = earlierPages_.back();
        earlierPages_.pop_back();
        highlight_ = INT64_MAX;
      }
      refresh(true);
      return true;
    case Code::right:
      if (pageStart_ + highlight_ + 1 < count) {
        if (highlight_ + 1 < shownCount_) {
          ++highlight_;
        } else {
          nextPage();
        }
      }
      refresh(true);
      return true;
    case Code::down:
      if (nextPage()) expanded_ = true;
      refresh(true);
      return true;
    case Code::up:
      if (!earlierPages_.empty()) {
        pageStart_ = earlierPages_.back();
        earlierPages_.pop_back();
        highlight_ = 0;
      } else if (expanded_) {
        expanded_ = false;
      }
      refresh(true);
      return true;
    default:
      break;
  }

  // Page Up and Page Down are the paging keys of fcitx5 and of every PC keyboard's input method,
  // so they page as "-" and "=" do.
  if (chars == "-" || chars == "[" || keyCode == Code::pageUp) {
    if (!earlierPages_.empty()) {
      pageStart_ = earlierPages_.back();
      earlierPages_.pop_back();
      highlight_ = 0;
    }
    refresh(true);
  } else if (chars == "=" || chars == "]" || keyCode == Code::pageDown) {
    nextPage();
    refresh(true);
  } else if (const auto key = compositionKey(*s, chars, true)) {
    resetPaging();
    typeLetter(*key);
  } else if (chars == "'" || (nineKey && chars == "1")) {
    // The nine-key layout's 1 key separates syllables, as on a telephone keypad.
    s->input("'");
    refresh(true);
  } else if (nineKey && isSingleNumeric(chars)) {
    // The other digits are the layout's own keys: none picks a candidate.
  } else if (const int value = digitValue(chars); value > 0) {
    if (value <= shownCount_) pick(pageStart_ + value - 1);
  } else if (const auto punctuation = chinesePunctuation(chars)) {
    pick(pageStart_ + highlight_);
    auto* now = session();
    if (now && now->isComposing()) return true;
    insert(*punctuation);
    const auto characters = text::characters(*punctuation);
    if (!characters.empty() && InTextFeatures::shared().isSentenceTerminator(characters.back())) {
      InTextFeatures::shared().scheduleTranslation(*this, true);
    }
  }
  return true;
}

}  // namespace torvik
