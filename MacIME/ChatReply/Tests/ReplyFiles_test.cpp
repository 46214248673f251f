#include "MacIME/ChatReply/ReplyFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "IMECore/AI/PromptFiles.h"
#include "MacIME/AppBridge/AppBridge.h"
#include "MacIME/ChatReply/Tests/ReplyFixture.h"

namespace torvik::test {
namespace {

// Opens nothing: remembers which files it was asked to open.
class OpenedFiles final : public DesktopServices {
 public:
  void openWithDefaultApplication(const std::filesystem::path& file) override {
    opened.push_back(file);
  }
  void runAlert(Alert, AlertDone done) override { done(0); }
  std::vector<std::filesystem::path> opened;
};

class Channel final : public AppBridgeChannel {
 public:
  void listen(CommandHandler handler) override { handler_ = std::move(handler); }
  void post(std::string_view name, std::string_view message) override {
    events.emplace_back(std::string(name), std::string(message));
  }
  void send(const AppBridgeUserInfo& info) { handler_(info); }
  std::vector<std::pair<std::string, std::string>> events;

 private:
  CommandHandler handler_;
};

// The menu's and the bridge's reply items over the real stores in a support folder.
class ReplyFilesTest : public ReplyTest {
 protected:
  ReplyFilesTest() {
    DesktopServices::setShared(desktop_);
    ReplyPromptFile::setShared(std::make_shared<ReplyPromptFile>(folder_.path()));
    StyleMemory::setShared(std::make_shared<StyleMemory>(StyleMemory::Environment{
        .supportFolder = folder_.path(), .settings = MacSettings::shared().store()}));
    ReplyFiles::install();
    answerWith({});
    start();
  }
  ~ReplyFilesTest() override {
    AppBridge::resetForTesting();
    ReplyUserFiles::setShared(nullptr);
    StyleMemory::setShared(nullptr);
    ReplyPromptFile::setShared(nullptr);
    DesktopServices::setShared(nullptr);
  }
  void choose(const std::string& action) {
    TorvikInputController::runMenuAction({.id = action, .action = action}, &controller());
    loop_.runUntilIdle();
  }

  std::shared_ptr<OpenedFiles> desktop_ = std::make_shared<OpenedFiles>();
};

TEST_F(ReplyFilesTest, MenuItemsOpenTheUsersFiles) {
  const auto folder = folder_.path();
  struct Case {
    std::string action;
    std::filesystem::path file;
  };
  // The style notes exist, so opening them asks for no analysis.
  std::ofstream(folder / "my_style.md") << "说话简短\n";
  for (const auto& c : {Case{"editReplyPrompt", folder / "reply_prompt.txt"},
                        Case{"openMyMessages", folder / "my_messages.txt"},
                        Case{"openStyle", folder / "my_style.md"}}) {
    SCOPED_TRACE(c.action);
    desktop_->opened.clear();
    choose(c.action);
    EXPECT_EQ(desktop_->opened, std::vector<std::filesystem::path>{c.file});
    // The opened file is there for the editor.
    EXPECT_TRUE(std::filesystem::exists(c.file));
  }
}

TEST_F(ReplyFilesTest, TheMenusClearingEmptiesTheLogAndDeletesTheStyle) {
  MyMessages::shared().append("周末见", "wechat", false);
  std::ofstream(folder_.path() / "my_style.md") << "说话简短\n";
  EXPECT_EQ(ReplyUserFiles::shared().messageCount(), 1);
  choose("clearMyMessages");
  EXPECT_EQ(ReplyUserFiles::shared().messageCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "my_style.md"));
}

TEST_F(ReplyFilesTest, TheBridgeClearsTheRealLogAndAnalysesTheRealStore) {
  auto channel = std::make_shared<Channel>();
  AppBridge::start({.channel = channel,
                    .settings = MacSettings::shared().store(),
                    .clock = loop_.clock(),
                    .statusQueue = loop_.makeQueue("status")});
  // The status report at start is written and posted before the commands.
  loop_.runUntilIdle();
  channel->events.clear();
  MyMessages::shared().append("周末见", "wechat", false);
  MyMessages::shared().append("好的", "wechat", false);

  // Two messages are too few to describe a style: the analysis refuses without asking anyone.
  channel->send({{"cmd", "reanalyzeStyle"}});
  loop_.runUntilIdle();
  ASSERT_EQ(channel->events.size(), 1u);
  EXPECT_EQ(channel->events[0].first, "styleAnalyzed");
  EXPECT_NE(channel->events[0].second.find("素材还不够"), std::string::npos);

  channel->send({{"cmd", "clearMessages"}});
  loop_.runUntilIdle();
  EXPECT_EQ(channel->events.back(), (std::pair<std::string, std::string>{"cleared", ""}));
  EXPECT_TRUE(MyMessages::shared().items().empty());
  // The file holds only its header now: a fresh log reads it as empty.
  MyMessages reread({.supportFolder = folder_.path()});
  EXPECT_TRUE(reread.items().empty());
}

}  // namespace
}  // namespace torvik::test
