#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <fstream>

#include "MacIME/HoldLookup/HoldLookupPopupPanel.h"
#include "MacIME/InTextTranslation/SpeechSeams.h"

namespace torvik {
namespace {

struct Spoken {
  std::string text;
  bool automatic;
};

struct FakePronouncer final : Pronouncer {
  std::vector<Spoken> spoken;
  void speak(std::string_view text, LangCode, bool automatic, int) override {
    spoken.push_back({std::string(text), automatic});
  }
};

struct FakeTranslator final : QuickTranslator {
  std::vector<std::function<void(std::optional<std::string>)>> pending;
  void translate(std::string_view, std::function<void(std::optional<std::string>)> done) override {
    pending.push_back(std::move(done));
  }
};

// The popup over a dictionary that knows "password", a model that answers only when told, and
// speech and translation that record what they were asked.
class HoldLookupPopupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        std::filesystem::temp_directory_path() / ("holdlookup-popup-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ / "en_dict.tsv") << "password\t/ˈpɑːswɜːd/\tn. 密码\t\n";
    WordLookup::Environment environment;
    environment.resourceFolder = folder_;
    environment.chat = [this](MacAI::ChatRequest, AICompletion done) {
      chats_.push_back(std::move(done));
    };
    WordLookup::setShared(std::make_shared<WordLookup>(std::move(environment)));
    Pronouncer::setShared(pronouncer_);
    QuickTranslator::setShared(translator_);
  }
  void TearDown() override {
    WordLookup::setShared(nullptr);
    Pronouncer::setShared(nullptr);
    QuickTranslator::setShared(nullptr);
    std::filesystem::remove_all(folder_);
  }

  std::filesystem::path folder_;
  std::vector<AICompletion> chats_;
  std::shared_ptr<FakePronouncer> pronouncer_ = std::make_shared<FakePronouncer>();
  std::shared_ptr<FakeTranslator> translator_ = std::make_shared<FakeTranslator>();
  std::shared_ptr<HoldLookupPopupPanel> popup_ = std::make_shared<HoldLookupPopupPanel>();
  const platform::Rect anchor_{{200, 500}, {60, 16}};
};

TEST_F(HoldLookupPopupTest, AWordIsSpokenOnceAndShownWithItsDictionaryEntry) {
  popup_->pick({"password"}, "Your password must contain", anchor_, "hold");
  ASSERT_EQ(pronouncer_->spoken.size(), 1u);
  EXPECT_EQ(pronouncer_->spoken[0].text, "password");
  EXPECT_TRUE(pronouncer_->spoken[0].automatic);
  EXPECT_TRUE(popup_->visible());
  ASSERT_TRUE(popup_->content().entry.has_value());
  EXPECT_EQ(popup_->content().entry->meaning, "n. 密码");
  EXPECT_TRUE(chats_.empty()) << "the dictionary answered";
  // Below the anchor (y up: its top under the anchor's bottom).
  EXPECT_LE(popup_->frame().maxY(), anchor_.minY());
}

TEST_F(HoldLookupPopupTest, AnswersOfADismissedOrReplacedPickAreDropped) {
  popup_->pick({"zephyr"}, "a zephyr blew", anchor_, "hold");
  ASSERT_EQ(chats_.size(), 1u);
  popup_->dismiss();
  EXPECT_FALSE(popup_->visible());
  chats_[0](std::string("/ˈzefə/ | n. 和风 | "));
  EXPECT_FALSE(popup_->visible()) << "a late answer brings nothing back";
  EXPECT_FALSE(popup_->content().entry.has_value());

  // Five words are a phrase: translated, not spoken; a newer pick wins over the older answer.
  pronouncer_->spoken.clear();
  popup_->pick({"eight", "characters", "and", "one", "number"}, "", anchor_, "hold");
  EXPECT_TRUE(popup_->content().phrase);
  EXPECT_TRUE(pronouncer_->spoken.empty());
  popup_->pick({"six", "characters", "and", "one", "digit"}, "", anchor_, "hold");
  ASSERT_EQ(translator_->pending.size(), 2u);
  translator_->pending[0](std::string("八个字符和一个数字"));
  EXPECT_FALSE(popup_->content().translation.has_value());
  translator_->pending[1](std::string("  六个字符和一个数字\n"));
  EXPECT_EQ(popup_->content().translation, "六个字符和一个数字");
  EXPECT_EQ(popup_->content().text, "six characters and one digit");
  EXPECT_TRUE(popup_->visible());
}

}  // namespace
}  // namespace torvik

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
