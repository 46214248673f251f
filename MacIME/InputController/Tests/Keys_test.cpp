#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Accessibility/FocusInspector.h"
#include "Events/InputActivity.h"
#include "IMECore/Analytics/Analytics.h"
#include "IMECore/Text/Text.h"
#include "MacIME/InputController/ControllerSeams.h"
#include "MacIME/InputController/InputMode.h"
#include "MacIME/InputController/Tests/ControllerFixture.h"
#include "MacIME/Panels/CandidateModel.h"

namespace torvik::test {
namespace {

// What the user did with keyboard and mouse, as the test says.
class ScriptedActivity final : public platform::InputActivity {
 public:
  double sinceLastPress = std::numeric_limits<double>::infinity();
  bool buttonsDown = false;
  double lastMouseDown = -std::numeric_limits<double>::infinity();
  double secondsSinceLastPress() const override { return sinceLastPress; }
  bool mouseButtonsDown() const override { return buttonsDown; }
  double lastLeftMouseDown() const override { return lastMouseDown; }
};

// Records what the controller asks of the translation and reply features.
class RecordingFeatures final : public InTextFeatures {
 public:
  std::vector<std::string> calls;
  void commitEnglish(TorvikInputController&) override { calls.push_back("commitEnglish"); }
  bool replaceLastSentenceWithEnglish(TorvikInputController&) override {
    calls.push_back("replaceLastSentence");
    return false;
  }
  void setSentenceTranslation(TorvikInputController&, bool on) override {
    calls.push_back(on ? "translation on" : "translation off");
  }
  void openReply(TorvikInputController&) override { calls.push_back("openReply"); }
};

class RecordingAnalytics final : public Analytics {
 public:
  std::vector<std::string> counted;
  void count(std::string_view name, int64_t amount) override {
    counted.push_back(std::string(name) + "=" + std::to_string(amount));
  }
};

class KeysTest : public ControllerTest {
 protected:
  KeysTest() {
    platform::InputActivity::setShared(activity_);
    InTextFeatures::setShared(features_);
    Analytics::setShared(analytics_);
    activate();
  }
  // Chooses an input mode as the menu does; the settings it writes go with the test.
  void useMode(const InputMode& mode) {
    for (auto key : {InputMode::kWubiKey, InputMode::kLayoutKey, InputMode::kSchemeKey}) {
      touchedSettings_.emplace_back(key);
    }
    mode.store(settings());
    TorvikInputController::settingsDidChange();
  }

  ~KeysTest() override {
    platform::InputActivity::setShared(nullptr);
    InTextFeatures::setShared(nullptr);
    Analytics::setShared(nullptr);
  }

  // Press and release of a modifier, `held` seconds apart.
  bool tap(uint32_t keysym, uint32_t mask, double held = 0.1) {
    press(keysym);
    loop_.advanceBy(held);
    return release(keysym, mask);
  }
  bool countedOnce(const std::string& name) const {
    return std::count(analytics_->counted.begin(), analytics_->counted.end(), name) == 1;
  }

  std::shared_ptr<ScriptedActivity> activity_ = std::make_shared<ScriptedActivity>();
  std::shared_ptr<RecordingFeatures> features_ = std::make_shared<RecordingFeatures>();
  std::shared_ptr<RecordingAnalytics> analytics_ = std::make_shared<RecordingAnalytics>();
};

// ---- Modifier taps
// -------------------------------------------------------------------------------

TEST_F(KeysTest, CapsLockSelectsTheModeOnceItsStateIsKnown) {
  press(Keysym::capsLock);  // the very first modifier event only records the state
  EXPECT_TRUE(TorvikInputController::chineseModeEverywhere());
  press(Keysym::capsLock, imk::X11::lockMask);  // off
  EXPECT_TRUE(TorvikInputController::chineseModeEverywhere());
  press(Keysym::capsLock);  // on
  EXPECT_FALSE(TorvikInputController::chineseModeEverywhere());
  EXPECT_EQ(TorvikInputController::lastHint(), "英");
  press(Keysym::capsLock, imk::X11::lockMask);  // off
  EXPECT_TRUE(TorvikInputController::chineseModeEverywhere());
  EXPECT_EQ(TorvikInputController::lastHint(), "中");
}

TEST_F(KeysTest, OnlyALoneShiftTapTogglesTheMode) {
  struct Case {
    const char* name;
    double held;
    bool letterBetween;
    bool mouseDownDuring;
    bool somethingPressedDuring;
    bool toggles;
  };
  const Case cases[] = {
      {"quick tap", 0.2, false, false, false, true},
      {"held a second", 1.0, false, false, false, false},
      {"used with a letter", 0.2, true, false, false, false},
      {"a mouse button held", 0.2, false, true, false, false},
      {"a click during the tap", 0.2, false, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TorvikInputController::resetClassState();
    activate();  // the new class state needs an active controller again
    press(Keysym::shiftL);
    if (c.letterBetween) press('A', imk::X11::shiftMask, "A");
    activity_->buttonsDown = c.mouseDownDuring;
    activity_->sinceLastPress = c.somethingPressedDuring ? 0.05 : 100;
    loop_.advanceBy(c.held);
    release(Keysym::shiftL, imk::X11::shiftMask);
    EXPECT_EQ(!TorvikInputController::chineseModeEverywhere(), c.toggles);
    activity_->buttonsDown = false;
    activity_->sinceLastPress = 100;
    // Put the mode back for the next case.
    if (!TorvikInputController::chineseModeEverywhere()) tap(Keysym::shiftL, imk::X11::shiftMask);
  }
}

TEST_F(KeysTest, ALoneCommandTapWhileComposingCommitsEnglish) {
  activity_->sinceLastPress = 100;
  type("nihao");
  settle();
  EXPECT_TRUE(tap(Keysym::superL, imk::X11::mod4Mask, 0.3));
  EXPECT_EQ(features_->calls, (std::vector<std::string>{"commitEnglish"}));
  // With nothing composed the tap goes to the last-sentence swap, which declines here.
  server_->handleEvent(id_, *imk::translateX11Key({Keysym::escape, 0, false, ""}));
  EXPECT_FALSE(tap(Keysym::superL, imk::X11::mod4Mask, 0.3));
  EXPECT_EQ(features_->calls.back(), "replaceLastSentence");
  // Held too long, or with Control held, it is no tap.
  features_->calls.clear();
  EXPECT_FALSE(tap(Keysym::superL, imk::X11::mod4Mask, 1.2));
  press(Keysym::superL, imk::X11::controlMask);
  loop_.advanceBy(0.2);
  EXPECT_FALSE(release(Keysym::superL, imk::X11::mod4Mask | imk::X11::controlMask));
  EXPECT_TRUE(features_->calls.empty());
}

// ---- Shortcuts and keys outside a composition
// ----------------------------------------------------

TEST_F(KeysTest, ControlShiftShortcutsAreTakenAndPlainControlKeysGoThrough) {
  EXPECT_TRUE(press('T', imk::X11::controlMask | imk::X11::shiftMask, "T"));
  EXPECT_TRUE(press('R', imk::X11::controlMask | imk::X11::shiftMask, "R"));
  EXPECT_EQ(features_->calls, (std::vector<std::string>{"translation on", "openReply"}));
  EXPECT_FALSE(press('t', imk::X11::controlMask, "t"));
}

TEST_F(KeysTest, CommandDeleteForgetsTheHighlightedCandidate) {
  type("nihao");
  settle();
  EXPECT_TRUE(press(Keysym::backspace, imk::X11::mod4Mask));
  EXPECT_TRUE(countedOnce("cand.forget=1"));
  server_->handleEvent(id_, *imk::translateX11Key({Keysym::escape, 0, false, ""}));
  // With nothing composed it goes to the client.
  EXPECT_FALSE(press(Keysym::backspace, imk::X11::mod4Mask));
}

TEST_F(KeysTest, PunctuationOutsideACompositionBecomesChinese) {
  struct Step {
    uint32_t keysym;
    uint32_t state;
    const char* text;
    bool consumed;
    const char* inserted;  // what the client got, when consumed
  };
  const Step steps[] = {
      {'"', imk::X11::shiftMask, "\"", true, "“"},
      {'"', imk::X11::shiftMask, "\"", true, "”"},
      {'\'', 0, "'", true, "‘"},
      {',', 0, ",", true, "，"},
      {'3', 0, "3", false, ""},
      {'.', 0, ".", false, ""},  // a decimal point after a digit stays ASCII
      {'1', 0, "1", false, ""},
      {':', imk::X11::shiftMask, ":", false, ""},
      {'x', imk::X11::controlMask, "x", false, ""},  // Control keys end the digit run too
      {'.', 0, ".", true, "。"},
      {'^', imk::X11::shiftMask, "^", true, "……"},
      {'@', imk::X11::shiftMask, "@", false, ""},  // no Chinese form
      {'A', imk::X11::shiftMask, "A", false, ""},  // capitals reach the client unchanged
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.text);
    client_->clearCalls();
    EXPECT_EQ(press(step.keysym, step.state, step.text), step.consumed);
    if (step.consumed) {
      EXPECT_EQ(client_->insertedTexts(), (std::vector<std::string>{step.inserted}));
    } else {
      EXPECT_TRUE(client_->insertedTexts().empty());
    }
  }
}

TEST_F(KeysTest, EnglishModeWithCapsLockTypesLettersByShift) {
  press(Keysym::capsLock, imk::X11::lockMask);  // records: on
  press(Keysym::capsLock);                      // off
  press(Keysym::capsLock);                      // on: English
  ASSERT_FALSE(TorvikInputController::chineseModeEverywhere());
  client_->clearCalls();
  EXPECT_TRUE(press('A', imk::X11::lockMask | imk::X11::shiftMask, "a"));
  EXPECT_TRUE(press('A', imk::X11::lockMask, "A"));
  EXPECT_EQ(client_->insertedTexts(), (std::vector<std::string>{"A", "a"}));
  EXPECT_FALSE(session().isComposing());
  EXPECT_FALSE(press(',', imk::X11::lockMask, ","));  // no Chinese punctuation in English mode
}

TEST_F(KeysTest, EscapeWithNothingComposedDropsTheLastCommitsLearning) {
  type("nihao");
  settle();
  press(Keysym::space);
  EXPECT_FALSE(press(Keysym::escape));  // still reaches the client
  loop_.advanceBy(5);
  EXPECT_EQ(engine().user().usage("你好", "ni hao"), 0);
}

// The controller sees only a window of text before the caret; deep in a document that window
// starts one character further back after each deleted character.
TEST_F(KeysTest, BackspacesOverTheLastCommitWithdrawItCharacterByCharacterAnywhereInTheText) {
  struct Case {
    const char* name;
    int before;  // characters in the field before the commits
  };
  const Case cases[] = {{"near the start", 3}, {"deep in a document", 40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (int i = 0; i < c.before; ++i) text += "文";
    client_->setText(text, c.before);
    for (const auto* keys : {"jintian", "nihao"}) {
      type(keys);
      settle();
      press(Keysym::space);
    }
    ASSERT_EQ(client_->text(), text + "今天你好");
    for (int i = 0; i < 2; ++i) {
      EXPECT_FALSE(press(Keysym::backspace));  // the client deletes the character itself
      const auto characters = text::characters(client_->text());
      client_->setText(client_->text().substr(0, client_->text().size() - characters.back().size()),
                       client_->caret() - 1);
    }
    std::vector<std::string> chain;
    for (const auto& item : session().chain()) chain.push_back(item.text);
    EXPECT_EQ(chain, (std::vector<std::string>{"今天"}));
    EXPECT_EQ(session().lastCommitted(), "今天");
    loop_.advanceBy(5);
    EXPECT_EQ(engine().user().usage("你好", "ni hao"), 0);
    EXPECT_EQ(engine().user().usage("今天你", "jin tian ni"), 0);
    press(Keysym::escape);
  }
}

TEST_F(KeysTest, CalculatorAnswersAfterAnExpression) {
  setSetting("calcOnEquals", true);
  client_->setText("12*3", 4);
  EXPECT_TRUE(press('=', 0, "="));
  EXPECT_EQ(client_->insertedTexts(), (std::vector<std::string>{"=36"}));
  client_->setText("hello", 5);
  EXPECT_FALSE(press('=', 0, "="));
}

TEST_F(KeysTest, PassThroughKeysKeepABoundedTypedTail) {
  for (int i = 0; i < 401; ++i) press('3', 0, "3");
  EXPECT_EQ(controller().typedTail().size(), 300u);
  press(Keysym::backspace);
  EXPECT_EQ(controller().typedTail().size(), 299u);
  press(Keysym::left);  // not a character: the records start again
  EXPECT_TRUE(controller().typedTail().empty());
}

// ---- Keys while composing
// ------------------------------------------------------------------------

TEST_F(KeysTest, ComposingKeysPickEditPageAndCancel) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, std::string>> keys;  // after typing "ni"
    std::vector<std::string> inserted;
    bool stillComposing;
  };
  const Case cases[] = {
      {"return commits the letters", {{Keysym::returnKey, ""}}, {"ni"}, false},
      {"space picks the highlight", {{Keysym::space, " "}}, {"你"}, false},
      {"digit 1 picks the same", {{'1', "1"}}, {"你"}, false},
      {"digit 2 picks the second", {{'2', "2"}}, {"尼"}, false},
      {"digit 9 beyond the page does nothing", {{'9', "9"}}, {}, true},
      {"escape cancels", {{Keysym::escape, ""}}, {}, false},
      {"delete edits", {{Keysym::backspace, ""}}, {}, true},
      {"right then space", {{Keysym::right, ""}, {Keysym::space, " "}}, {"尼"}, false},
      {"comma picks then punctuates", {{',', ","}}, {"你", "，"}, false},
      {"zero is swallowed", {{'0', "0"}}, {}, true},
      {"tab is swallowed", {{Keysym::tab, "\t"}}, {}, true},
      {"next page then 1", {{'=', "="}, {'1', "1"}}, {"拟"}, false},
      {"next and previous page then 1", {{']', "]"}, {'[', "["}, {'1', "1"}}, {"你"}, false},
      // A PC keyboard's own paging keys page as well.
      {"page down then 1", {{Keysym::pageDown, ""}, {'1', "1"}}, {"拟"}, false},
      {"page down and up then 1",
       {{Keysym::pageDown, ""}, {Keysym::pageUp, ""}, {'1', "1"}},
       {"你"},
       false},
  };
  setSetting("pageSize", int64_t{3});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client_->clearCalls();
    type("ni");
    settle();
    ASSERT_EQ(session().candidates().front().text, "你");
    for (const auto& [keysym, text] : c.keys) EXPECT_TRUE(press(keysym, 0, text));
    EXPECT_EQ(client_->insertedTexts(), c.inserted);
    EXPECT_EQ(session().isComposing(), c.stillComposing);
    if (session().isComposing()) press(Keysym::escape);
    EXPECT_FALSE(session().isComposing());
  }
}

TEST_F(KeysTest, EachInputModeTypesItsOwnKeys) {
  // 你好 typed in each way the engine has, then Space.
  struct Case {
    InputMode mode;
    const char* keys;
  } cases[] = {{InputMode::fullPinyin(), "nihao"},
               {InputMode::shuangpin(ShuangpinScheme::xiaohe), "nihc"},
               {InputMode::shuangpin(ShuangpinScheme::sogou), "nihk"},
               {InputMode::nineKey(), "64426"},
               // A letter on the nine-key layout is its key's digit.
               {InputMode::nineKey(), "nihao"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode.rawValue() + " " + c.keys);
    useMode(c.mode);
    client_->clearCalls();
    type(c.keys);
    settle();
    ASSERT_TRUE(session().isComposing());
    EXPECT_EQ(session().candidates().front().text, "你好");
    press(Keysym::space, 0, " ");
    EXPECT_EQ(client_->insertedTexts(), std::vector<std::string>{"你好"});
  }
}

TEST_F(KeysTest, NineKeyDigitsComposeAndOneSeparatesSyllables) {
  useMode(InputMode::nineKey());
  // 0 and 1 start nothing and reach the field.
  EXPECT_FALSE(press('1', 0, "1"));
  EXPECT_FALSE(press('0', 0, "0"));
  EXPECT_TRUE(press('6', 0, "6"));
  EXPECT_TRUE(press('4', 0, "4"));
  EXPECT_TRUE(press('1', 0, "1"));
  EXPECT_EQ(session().raw(), "64'");
  // Digits do not pick: 2 is the layout's abc key.
  EXPECT_TRUE(press('2', 0, "2"));
  EXPECT_EQ(session().raw(), "64'2");
  EXPECT_TRUE(session().isComposing());
  press(Keysym::escape);
}

TEST_F(KeysTest, NineKeyCommitsAsTypedSpellEveryDigitHoweverQuicklyTheyCame) {
  enum class End { returnKey, focusOut, clientRequest };
  struct Case {
    const char* name;
    bool settledBeforeEnd;
    End end;
  };
  const Case cases[] = {
      {"return after the computation", true, End::returnKey},
      {"return before it", false, End::returnKey},
      {"focus-out before it", false, End::focusOut},
      {"the client's request before it", false, End::clientRequest},
  };
  useMode(InputMode::nineKey());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client_->clearCalls();
    press('6', 0, "6");
    settle();
    press('4', 0, "4");
    if (c.settledBeforeEnd) settle();
    // What a frontend keeps in the field if it has to end the composition itself is what the
    // field shows.
    EXPECT_EQ(controller().compositionAsTyped(), client_->markedText());
    switch (c.end) {
      case End::returnKey:
        press(Keysym::returnKey);
        break;
      case End::focusOut:
        server_->deactivate(id_);
        activate();
        break;
      case End::clientRequest:
        server_->commitComposition(id_);
        break;
    }
    EXPECT_EQ(client_->insertedTexts(), std::vector<std::string>{"ni"});
    EXPECT_FALSE(session().isComposing());
    settle();
    EXPECT_FALSE(controller().candidatesShown());
  }
}

TEST_F(KeysTest, SemicolonTypesAFinalOnlyInSchemesThatHaveOne) {
  struct Case {
    InputMode mode;
    std::string raw;  // after "n;" while composing
  } cases[] = {{InputMode::shuangpin(ShuangpinScheme::sogou), "n;"},
               {InputMode::shuangpin(ShuangpinScheme::microsoft), "n;"},
               {InputMode::shuangpin(ShuangpinScheme::xiaohe), ""},
               {InputMode::fullPinyin(), ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode.rawValue());
    useMode(c.mode);
    type("n;");
    settle();
    EXPECT_EQ(session().raw(), c.raw);
    if (session().isComposing()) press(Keysym::escape);
  }
}

TEST_F(KeysTest, SwitchingTheModeMidCompositionCommitsTheLettersAsTyped) {
  type("nih");
  settle();
  ASSERT_TRUE(session().isComposing());
  useMode(InputMode::shuangpin(ShuangpinScheme::xiaohe));
  EXPECT_EQ(client_->insertedTexts(), std::vector<std::string>{"nih"});
  EXPECT_FALSE(session().isComposing());
  EXPECT_EQ(session().shuangpin(), ShuangpinScheme::xiaohe);
}

TEST_F(KeysTest, EscapeClearsTheMarkedTextAndInsertsNothing) {
  type("ni");
  settle();
  press(Keysym::escape);
  EXPECT_EQ(client_->markedText(), "");
  EXPECT_TRUE(client_->insertedTexts().empty());
  EXPECT_EQ(TorvikInputController::lastHideReason(), "Esc取消");
}

TEST_F(KeysTest, ArrowsMoveTheHighlightAcrossPagesAndOpenTheGrid) {
  setSetting("pageSize", int64_t{3});
  type("ni");
  settle();
  auto& c = controller();
  press(Keysym::left);  // the very first candidate: nothing moves
  EXPECT_EQ(c.pageStart() + c.highlight(), 0);
  press(Keysym::right);
  press(Keysym::right);
  EXPECT_EQ(c.highlight(), 2);
  press(Keysym::right);  // the last of the page: on to the next page
  EXPECT_EQ(c.pageStart(), 3);
  EXPECT_EQ(c.highlight(), 0);
  press(Keysym::left);  // back to the first page, its last candidate highlighted
  EXPECT_EQ(c.pageStart(), 0);
  EXPECT_EQ(c.highlight(), 2);
  press(Keysym::down);  // next page and the grid
  EXPECT_EQ(c.pageStart(), 3);
  EXPECT_TRUE(c.expanded());
  EXPECT_FALSE(TorvikInputController::candidateModel().rows().empty());
  press(Keysym::up);  // back a page
  EXPECT_EQ(c.pageStart(), 0);
  press(Keysym::up);  // no earlier page: the grid closes
  EXPECT_FALSE(c.expanded());
  EXPECT_TRUE(TorvikInputController::candidateModel().rows().empty());
}

TEST_F(KeysTest, CapitalLettersContinueThePinyin) {
  type("n");
  EXPECT_TRUE(press('I', imk::X11::shiftMask, "I"));
  EXPECT_EQ(session().raw(), "ni");
}

TEST_F(KeysTest, KeyLatencyIsSummarisedEveryThreeHundredKeys) {
  platform::LogCapture log;
  for (int i = 0; i < 299; ++i) TorvikInputController::noteKeyLatency(0.001, 0.002);
  TorvikInputController::noteKeyLatency(0.2, 0.16);  // slow, and the 300th
  const auto messages = log.messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "单键慢耗时：排队 200ms，处理 160ms");
  EXPECT_EQ(
      messages[1],
      "按键耗时（最近 300 键）按键里：中位 2.0ms · P95 2.0ms · 最慢 160.0ms｜排队：中位 1.0ms · "
      "P95 1.0ms · 最慢 200.0ms");
}

// ---- The sensitive-field guard
// -------------------------------------------------------------------

TEST_F(KeysTest, APasswordFieldGetsEveryKeyUntouchedAndKeepsNothing) {
  type("nihao");
  settle();
  press(Keysym::space);  // learning pending
  client_->setContentPurpose(imk::TextClient::ContentPurpose{true, false});
  type("ni");  // composed before the field turned out to be a password field
  controller().refreshSensitive();
  controller().resolveSensitiveBeforeKey();
  EXPECT_TRUE(controller().isSensitive());
  EXPECT_EQ(TorvikInputController::lastHideReason(), "敏感输入框");
  client_->clearCalls();
  EXPECT_FALSE(press('a', 0, "a"));
  EXPECT_FALSE(press(Keysym::space));
  EXPECT_TRUE(client_->calls().empty());
  EXPECT_TRUE(controller().typedTail().empty());
  loop_.advanceBy(5);
  EXPECT_EQ(engine().user().usage("你好", "ni hao"), 0);  // dropped, not learned
}

// The accessibility service's answer for the focused field, changed by the test between checks.
class SlowThenAnsweringInspector final : public platform::FocusInspector {
 public:
  std::expected<platform::FocusedField, Failure> focusedField() override {
    std::lock_guard lock(mutex_);
    return answer_;
  }
  void answer(std::expected<platform::FocusedField, Failure> answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
  }

 private:
  std::mutex mutex_;
  std::expected<platform::FocusedField, Failure> answer_ = std::unexpected(Failure::timedOut);
};

TEST_F(KeysTest, AFieldKeptOutForASlowAnswerIsLookedAtAgainWithoutHoldingItsKeys) {
  auto inspector = std::make_shared<SlowThenAnsweringInspector>();
  platform::FocusInspector::setShared(inspector);
  const auto settleRecheck = [&] {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (controller().sensitiveRecheckInFlight() && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      loop_.runUntilIdle();
    }
    ASSERT_FALSE(controller().sensitiveRecheckInFlight());
  };

  controller().refreshSensitive();
  controller().resolveSensitiveBeforeKey();  // the first key settles on the time-out
  EXPECT_TRUE(controller().isSensitive());
  // While the service stays slow, each key passes untouched and the field stays kept out.
  EXPECT_FALSE(press('n', 0, "n"));
  EXPECT_TRUE(controller().sensitiveRecheckInFlight());
  settleRecheck();
  EXPECT_TRUE(controller().isSensitive());

  // Once it answers, the next key still passes (it does not wait for the look) and the keys
  // after the answer are composed again.
  inspector->answer(platform::FocusedField{"entry", "", {}});
  EXPECT_FALSE(press('n', 0, "n"));
  settleRecheck();
  EXPECT_FALSE(controller().isSensitive());
  EXPECT_TRUE(press('n', 0, "n"));
  EXPECT_EQ(session().raw(), "n");

  // A field the service says is a password field stays kept out, and is not looked at again.
  inspector->answer(std::unexpected(platform::FocusInspector::Failure::timedOut));
  controller().refreshSensitive();
  controller().resolveSensitiveBeforeKey();
  inspector->answer(platform::FocusedField{"secureText", "", {}});
  EXPECT_FALSE(press('a', 0, "a"));
  settleRecheck();
  EXPECT_TRUE(controller().isSensitive());
  EXPECT_FALSE(press('a', 0, "a"));
  EXPECT_FALSE(controller().sensitiveRecheckInFlight());
  platform::FocusInspector::setShared(nullptr);
}

TEST_F(KeysTest, AStaleVerdictIsDropped) {
  client_->setContentPurpose(imk::TextClient::ContentPurpose{true, false});
  controller().refreshSensitive();      // a check starts in the background …
  server_->deactivate(id_);             // … and the field loses the focus
  platform::globalQueue().sync([] {});  // the check has finished
  loop_.runUntilIdle();                 // its verdict arrives
  EXPECT_FALSE(controller().isSensitive());
}

}  // namespace
}  // namespace torvik::test
