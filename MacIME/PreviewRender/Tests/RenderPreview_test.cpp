// The reply panel's request of "--render-preview" over a loopback service: an answer within the
// wait, a failure, and an answer held back until the wait has given up and the caller has let go
// of the model.

#include "MacIME/PreviewRender/RenderPreview.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Foundation/Http.h"
#include "Foundation/SettingsStore.h"
#include "Foundation/Tests/LoopbackServer.h"
#include "IMECore/AI/MacAI.h"
#include "MacIME/PreviewRender/PreviewRender.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

using Phase = ReplyModel::Phase;

// A blocking workflow answer whose output is a reply list of the given texts.
std::string workflowAnswer(const std::vector<std::string>& texts) {
  nlohmann::json replies = nlohmann::json::array();
  for (const auto& text : texts) replies.push_back({{"tag", ""}, {"text", text}});
  const std::string output = nlohmann::json{{"replies", replies}}.dump();
  return nlohmann::json{{"data", {{"status", "succeeded"}, {"outputs", {{"output", output}}}}}}
      .dump();
}

class RepliesWaitTest : public ::testing::Test {
 protected:
  void start(std::function<void(httplib::Response&)> answer) {
    server_.server().Post("/v1/ai/workflow", [this, answer](const auto&, auto& response) {
      if (held_ && !gate_.wait()) return;
      answer(response);
    });
    server_.start();
    ai_ = std::make_unique<MacAI>(MacAI::Environment{
        .http = &client_,
        .settings = std::make_shared<platform::SettingsStore>(folder_.path(), "suite"),
        .serviceBaseURL = server_.url()});
  }

  test::TempFolder folder_;
  bool held_ = false;
  test::LoopbackServer server_;
  test::Gate& gate_ = server_.makeGate();
  platform::CurlHttpClient client_{{}};
  std::unique_ptr<MacAI> ai_;
};

// Pumps the event loop until `done` holds or a generous bound passes (a hang, not a measurement).
bool pumpUntil(const std::function<bool()>& done) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    PreviewRender::pump(0.02);
  }
  return true;
}

TEST_F(RepliesWaitTest, AnAnswerWithinTheWaitFillsThePanel) {
  start([](auto& response) {
    response.set_content(workflowAnswer({"好的，马上到", "几点？"}), "application/json");
  });
  const auto wait = RenderPreview::waitForReplies(*ai_, "周末来吗", 20);
  EXPECT_FALSE(wait.failed);
  ASSERT_EQ(wait.model->items().size(), 2u);
  EXPECT_EQ(wait.model->items()[1].text, "几点？");
  EXPECT_EQ(wait.model->phase(), Phase::results());
  EXPECT_EQ(wait.model->conversation(), "周末来吗");
}

TEST_F(RepliesWaitTest, AFailureWithinTheWaitIsShownAndCounted) {
  start([](auto& response) { response.status = 500; });
  const auto wait = RenderPreview::waitForReplies(*ai_, "周末来吗", 20);
  EXPECT_TRUE(wait.failed);
  EXPECT_EQ(wait.model->phase().kind(), Phase::Kind::message);
  EXPECT_TRUE(wait.model->phase().text().starts_with("出错了："));
}

TEST_F(RepliesWaitTest, ALateAnswerLandsInTheModelThatTheRequestKeptAlive) {
  held_ = true;
  start([](auto& response) { response.status = 500; });
  auto wait = RenderPreview::waitForReplies(*ai_, "周末来吗", 0.1);
  EXPECT_TRUE(wait.failed);
  EXPECT_EQ(wait.model->phase(), Phase::loading());

  // The caller is done with the panel; the pending request still holds its model.
  auto seen = std::make_shared<std::vector<Phase::Kind>>();
  ReplyModel* const panel = wait.model.get();
  wait.model->addObserver([panel, seen] { seen->push_back(panel->phase().kind()); });
  const std::weak_ptr<ReplyModel> model = wait.model;
  wait.model.reset();
  ASSERT_FALSE(model.expired());

  gate_.open();
  ASSERT_TRUE(pumpUntil([&] { return !seen->empty(); }));
  EXPECT_EQ(seen->back(), Phase::Kind::message);
}

}  // namespace
}  // namespace torvik
