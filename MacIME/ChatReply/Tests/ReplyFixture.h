#pragma once

// A controller over a fake field with the chat reply installed, its suggestions streamed by a
// loopback AI service on 127.0.0.1 whose answer each test sets.

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/Http.h"
#include "Foundation/Tests/LoopbackServer.h"
#include "IMECore/AI/MacAI.h"
#include "IMECore/AI/MyMessages.h"
#include "IMECore/AI/ReplyPrompt.h"
#include "IMECore/AI/StyleMemory.h"
#include "IMECore/Analytics/Analytics.h"
#include "IMECore/L10n/L10n.h"
#include "MacIME/ChatReply/ChatReply.h"
#include "MacIME/InTextTranslation/ChatApps.h"
#include "MacIME/InputController/Tests/ControllerFixture.h"
#include "TestSupport/TempFolder.h"

namespace torvik::test {

class CountingAnalytics final : public Analytics {
 public:
  void count(std::string_view name, int64_t amount) override {
    counted.push_back(std::string(name) + "=" + std::to_string(amount));
  }
  void count(const Counters& counters) override {
    for (const auto& [name, amount] : counters) count(name, amount);
  }
  std::vector<std::string> counted;
};

// One event line of a streaming workflow run.
inline std::string workflowChunk(const std::string& text) {
  return "data: " +
         nlohmann::json{{"event", "text_chunk"}, {"data", {{"text", text}}}}.dump() + "\n\n";
}
inline std::string workflowFinished() {
  return "data: " +
         nlohmann::json{{"event", "workflow_finished"}, {"data", {{"status", "succeeded"}}}}
             .dump() +
         "\n\n";
}
// The answer of a reply request holding these replies, as the model writes it.
inline std::string repliesAnswer(const std::vector<std::string>& texts) {
  nlohmann::json replies = nlohmann::json::array();
  for (const auto& text : texts) replies.push_back({{"tag", "t"}, {"text", text}});
  return nlohmann::json{{"replies", replies}}.dump();
}

class ReplyTest : public ControllerTest {
 protected:
  ReplyTest() {
    L10n::setLanguage("zh-Hans");
    ReplyPrompt::resetState();
    setSetting("replyContextMode", int64_t{0});
    setSetting("replyAutoFill", true);
    setSetting("replyLanguage", std::string("auto"));
    setSetting("rememberMyMessages", true);
    touchedSettings_.push_back("replyPanelOffset");
    Analytics::setShared(analytics_);
    MyMessages::setShared(std::make_shared<MyMessages>(
        MyMessages::Environment{.supportFolder = folder_.path(), .clock = loop_.clock()}));
    ChatSharedState::shared() = {};
    auto& s = service_.server();
    s.Post("/v1/ai/workflow", [this](const httplib::Request& q, httplib::Response& r) {
      workflow(q, r);
    });
    s.Get("/", [](const auto&, auto& r) { r.set_content("", "text/plain"); });
    s.Get("/v1/ai/parameters", [](const auto&, auto& r) { r.set_content("{}", "text/plain"); });
  }
  ~ReplyTest() override {
    ChatReplyFeatures::setShared(nullptr);
    flow_.reset();
    ai_.reset();
    MyMessages::setShared(nullptr);
    Analytics::setShared(nullptr);
    ReplyPrompt::resetState();
    ChatSharedState::shared() = {};
  }

  // Starts the service with the answer set so far and installs the flow.
  void start() {
    service_.start();
    ai_ = std::make_unique<MacAI>(MacAI::Environment{.http = &http_,
                                                     .settings = MacSettings::shared().store(),
                                                     .serviceBaseURL = service_.url(),
                                                     .token = [] { return "token"; },
                                                     .clock = loop_.clock()});
    ChatReply::Environment environment;
    environment.ai = ai_.get();
    environment.readClipboard = [this] { return clipboard_; };
    environment.writeClipboard = [this](const std::string& text) { clipboard_ = text; };
    environment.capture = capture_;
    environment.zoomImage = [this](std::shared_ptr<const PanelImage> image) {
      zoomShown_ = image != nullptr;
    };
    environment.panel = panel_;
    environment.screenAreas = [] { return std::vector<platform::Rect>{{{0, 0}, {1440, 875}}}; };
    environment.clock = loop_.clock();
    flow_ = std::make_shared<ChatReply>(std::move(environment));
    ChatReplyFeatures::setShared(flow_);
    activate();
  }

  // The answer streams as one piece per event, then ends.
  void answerWith(std::vector<std::string> pieces, bool finish = true, int status = 200) {
    workflow = [pieces, finish, status](const httplib::Request&, httplib::Response& r) {
      r.status = status;
      std::string body;
      for (const auto& piece : pieces) body += workflowChunk(piece);
      if (finish) body += workflowFinished();
      r.set_content(body, "text/event-stream");
    };
  }

  bool controlShiftR() { return press('R', imk::X11::controlMask | imk::X11::shiftMask, "R"); }

  void awaitEnd() {
    runUntil(loop_, [this] { return !flow_->model().streaming(); });
  }

  [[nodiscard]] ReplyModel& model() { return flow_->model(); }
  [[nodiscard]] std::vector<std::string> itemTexts() {
    std::vector<std::string> texts;
    for (const auto& item : model().items()) texts.push_back(item.text);
    return texts;
  }
  [[nodiscard]] std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> out;
    for (const auto& r : service_.received()) {
      if (r.path == "/v1/ai/workflow") out.push_back(nlohmann::json::parse(r.body, nullptr, false));
    }
    return out;
  }

  TempFolder folder_;
  std::shared_ptr<CountingAnalytics> analytics_ = std::make_shared<CountingAnalytics>();
  // Before the service, which may still be answering with it as a test ends.
  std::function<void(const httplib::Request&, httplib::Response&)> workflow =
      [](const auto&, auto& r) { r.status = 404; };
  LoopbackServer service_;
  platform::CurlHttpClient http_{{.clock = loop_.clock()}};
  std::unique_ptr<MacAI> ai_;
  std::string clipboard_;
  std::function<void(bool, std::function<void(ChatReply::CaptureResult)>)> capture_ = nullptr;
  std::shared_ptr<ChatReply> flow_;
  // Whether the enlarged chat screenshot is up.
  bool zoomShown_ = false;
  // Null: the flow's headless panel.
  std::shared_ptr<ReplyPanelWindow> panel_ = nullptr;
};

// A panel window of 300 × 100 points placed just above its anchor, moved only when told.
class FakePanel final : public ReplyPanelWindow {
 public:
  bool visible() const override { return shown; }
  platform::Rect show(const platform::Rect& anchor) override {
    if (!(moved && shown)) frame.origin = {anchor.origin.x, anchor.maxY() + 6};
    shown = true;
    return frame;
  }
  bool userMoved() const override { return moved; }
  void moveTo(platform::Point origin) override { frame.origin = origin; }
  void hide() override {
    shown = false;
    moved = false;
  }
  void drag() override { dragged = true; }
  platform::Rect dragEnded() override {
    dragged = false;
    return frame;
  }
  bool dragging() const override { return dragged; }

  bool shown = false;
  bool moved = false;
  bool dragged = false;
  platform::Rect frame{{0, 0}, {300, 100}};
};

}  // namespace torvik::test
