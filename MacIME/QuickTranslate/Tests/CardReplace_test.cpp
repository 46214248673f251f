#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Accessibility/FocusInspector.h"
#include "Foundation/ManualRunLoop.h"
#include "MacIME/InputController/ReplaceSeams.h"
#include "MacIME/QuickTranslate/QuickTranslateCard.h"

namespace torvik {
namespace {

using ReplaceState = TranslateCardModel::ReplaceState;

// The focused field's editable text: answers as configured and remembers what it was asked.
class FakeFields final : public platform::FocusInspector {
 public:
  std::optional<bool> replaceSelectedText(std::string_view expected,
                                          std::string_view replacement) override {
    asked.emplace_back(std::string(expected) + " → " + std::string(replacement));
    return answer;
  }
  std::optional<bool> answer;
  std::vector<std::string> asked;
};

// The application in front and its clipboard.
class FakeKeys final : public ClientKeys {
 public:
  [[nodiscard]] bool canPostKeys() const override { return true; }
  [[nodiscard]] std::optional<Frontmost> frontmost() override { return front; }
  bool postKey(Key key, int32_t pid) override {
    pastes += key == Key::paste && pid == 4242 ? 1 : 0;
    return pid == 4242;
  }
  [[nodiscard]] int64_t changeCount() override { return count; }
  [[nodiscard]] std::optional<SavedClipboard> savePasteboard() override { return clipboard; }
  bool writeText(std::string_view text) override {
    ++count;
    clipboard = {{{"text/plain", std::string(text)}}};
    return true;
  }
  void restorePasteboard(const SavedClipboard& saved, std::optional<int64_t> ifStill) override {
    if (ifStill && *ifStill != count) return;
    clipboard = saved;
  }
  std::optional<Frontmost> front = Frontmost{.pid = 4242, .program = "gedit"};
  SavedClipboard clipboard{{{"text/plain", "the user's own"}}};
  int64_t count = 1;
  int pastes = 0;
};

TEST(CardReplace, TheFieldsEditableTextComesBeforeAPasteAndNothingGoesToAnotherApplication) {
  platform::ManualRunLoop loop;
  loop.installAsMainQueue();
  struct Case {
    const char* name;
    std::optional<int32_t> frontPid;
    std::optional<bool> fieldAnswer;
    ReplaceState state;
    int pastes;
    size_t fieldAsks;
  };
  const Case cases[] = {
      {"another application in front", 7, true, ReplaceState::failed, 0, 0},
      {"written through the field", 4242, true, ReplaceState::done, 0, 1},
      {"the field's selection changed", 4242, false, ReplaceState::failed, 0, 1},
      {"the field cannot be written: pasted", 4242, std::nullopt, ReplaceState::pasted, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fields = std::make_shared<FakeFields>();
    fields->answer = c.fieldAnswer;
    auto keys = std::make_shared<FakeKeys>();
    keys->front = ClientKeys::Frontmost{.pid = *c.frontPid, .program = "gedit"};
    platform::FocusInspector::setShared(fields);
    ClientKeys::setShared(keys);
    const TranslateCardRequest selection{.source = "hello world",
                                         .title = "选中翻译",
                                         .anchor = {},
                                         .mode = TranslateCardMode::translate,
                                         .imageJPEG = std::nullopt,
                                         .replaceable = true,
                                         .bundle = std::string("gedit"),
                                         .pid = 4242};
    EXPECT_EQ(QuickTranslateCard::replaceThroughDesktop(selection, "你好世界"), c.state);
    EXPECT_EQ(keys->pastes, c.pastes);
    EXPECT_EQ(fields->asked.size(), c.fieldAsks);
    if (c.pastes) {
      EXPECT_EQ(keys->clipboard.targets[0].data, "你好世界");
      loop.advanceBy(0.4);
      EXPECT_EQ(keys->clipboard.targets[0].data, "the user's own");
    }
    platform::FocusInspector::setShared(nullptr);
    ClientKeys::setShared(nullptr);
  }
}

}  // namespace
}  // namespace torvik
