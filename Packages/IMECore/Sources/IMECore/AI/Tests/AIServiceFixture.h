#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Foundation/Http.h"
#include "Foundation/Logger.h"
#include "Foundation/ManualRunLoop.h"
#include "Foundation/SettingsStore.h"
#include "Foundation/Tests/LoopbackServer.h"
#include "IMECore/AI/MacAI.h"
#include "IMECore/AI/UsageCounters.h"
#include "IMECore/L10n/L10n.h"
#include "TestSupport/TempFolder.h"

namespace torvik::test {

inline constexpr char kToken[] = "sk-secret-TOKEN-42";

// Counters kept in memory, one entry per step.
class RecordingCounters : public UsageCounters {
 public:
  void count(const Counters& counters) override { steps.push_back(counters); }
  void count(std::string_view name, int64_t amount) override {
    steps.push_back({{std::string(name), amount}});
  }
  std::vector<Counters> steps;
};

// A loopback cloud service (relay, workflow, upload, warm-up addresses) whose answers each test
// sets before start(), and a MacAI over it on a manual main loop. Every log line captured during
// the test is checked for the token at the end.
class AIServiceTest : public ::testing::Test {
 protected:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  AIServiceTest() {
    loop_.installAsMainQueue();
    L10n::setLanguage("zh-Hans");
  }

  ~AIServiceTest() override {
    for (const auto& message : capture_.messages()) {
      EXPECT_EQ(message.find(kToken), std::string::npos) << message;
    }
  }

  // Registers the routes over the handlers set so far and starts the server.
  void start() {
    auto& s = server_.server();
    s.Post("/v1/ai/responses", [this](const auto& q, auto& r) { relay(q, r); });
    s.Post("/v1/ai/workflow", [this](const auto& q, auto& r) { workflow(q, r); });
    s.Post("/v1/ai/files", [this](const auto& q, auto& r) { files(q, r); });
    s.Get("/v1/ai/parameters", [](const auto&, auto& r) { r.set_content("{}", "text/plain"); });
    s.Get("/", [](const auto&, auto& r) { r.set_content("", "text/plain"); });
    server_.start();
  }

  MacAI::Environment environment() {
    return {.http = &client_,
            .settings = settings_,
            .serviceBaseURL = server_.url(),
            .relayBaseURL = std::nullopt,
            .token = [this] { return token(); },
            .counters = &counters_,
            .replyTexts = nullptr,
            .clock = loop_.clock(),
            .log = platform::Logger("ime")};
  }

  MacAI& service() {
    if (!service_) service_ = std::make_unique<MacAI>(environment());
    return *service_;
  }

  // The requests the server saw on one path.
  std::vector<LoopbackServer::Received> seen(const std::string& path) const {
    std::vector<LoopbackServer::Received> out;
    for (auto& r : server_.received()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }

  // The token the service sends from now on; a server handler may change it mid-request.
  void setToken(std::string token) {
    std::lock_guard lock(tokenMutex_);
    token_ = std::move(token);
  }
  std::string token() {
    std::lock_guard lock(tokenMutex_);
    return token_;
  }

  static void sse(httplib::Response& response, std::vector<std::string> lines) {
    std::string body;
    for (auto& line : lines) body += line + "\n\n";
    response.set_content(body, "text/event-stream");
  }

  platform::ManualRunLoop loop_;
  platform::LogCapture capture_;
  TempFolder folder_;
  std::shared_ptr<platform::SettingsStore> settings_ =
      std::make_shared<platform::SettingsStore>(folder_.path(), "suite");
  RecordingCounters counters_;
  Handler relay = [](const auto&, auto& r) { r.status = 404; };
  Handler workflow = [](const auto&, auto& r) { r.status = 404; };
  Handler files = [](const auto&, auto& r) { r.status = 404; };
  std::mutex tokenMutex_;
  std::string token_ = kToken;
  LoopbackServer server_;
  platform::CurlHttpClient client_{{.clock = loop_.clock()}};
  std::unique_ptr<MacAI> service_;
};

}  // namespace torvik::test
