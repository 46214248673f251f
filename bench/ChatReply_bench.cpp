// Control-Shift-R to the first reply suggestion shown: the key goes through a controller over a
// scripted field with a tiny engine, the reply flow reads the message from the clipboard and
// streams the suggestions from a loopback AI service that answers at once; the time runs until
// the panel's model holds its first suggestion (the panel drawn offscreen).
//
//   build/bench/torvik_bench_chat_reply

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <QApplication>
#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "Foundation/Http.h"
#include "Foundation/ManualRunLoop.h"
#include "IMECore/AI/MacAI.h"
#include "InputMethodKit/InputMethodServer.h"
#include "InputMethodKit/Testing/FakeTextClient.h"
#include "InputMethodKit/X11Keys.h"
#include "MacIME/ChatReply/ChatReply.h"
#include "MacIME/InputController/TorvikInputController.h"
#include "MacIME/MacServices/MacEngine.h"
#include "MacIME/MacServices/MacSettings.h"
#include "bench/InstantServer.h"
#include "bench/OffscreenMain.h"
#include "tools/lexicon/LexiconWriter.h"

namespace {

using namespace torvik;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

std::string chunk(const std::string& text) {
  return "data: " + json{{"event", "text_chunk"}, {"data", {{"text", text}}}}.dump() + "\n\n";
}

// A workflow endpoint that streams three replies at once.
class InstantService {
 public:
  InstantService()
      : server_([this](httplib::Server& server) {
          const std::string answer =
              R"({"replies":[{"tag":"a","text":"好的，明天见"},{"tag":"b","text":"几点？"},)"
              R"({"tag":"c","text":"收到"}]})";
          body_ = chunk(answer.substr(0, 40)) + chunk(answer.substr(40)) + "data: " +
                  json{{"event", "workflow_finished"}, {"data", {{"status", "succeeded"}}}}.dump() +
                  "\n\n";
          server.Post("/v1/ai/workflow", [this](const httplib::Request&, httplib::Response& r) {
            r.set_content(body_, "text/event-stream");
          });
          server.Get("/", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("", "text/plain");
          });
          server.Get("/v1/ai/parameters", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("{}", "text/plain");
          });
        }) {}
  [[nodiscard]] std::string url() const { return server_.url(); }

 private:
  std::string body_;
  bench::InstantServer server_;
};

void BM_ChatReply_KeyToFirstSuggestion(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() / "torvik-bench-reply";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "resources");
  (void)tools::LexiconWriter::writeFile(folder / "resources" / "lexicon.bin",
                                        {{"你好", {"ni", "hao"}, -5000}, {"你", {"ni"}, -4000}});
  auto clock = std::make_shared<platform::ManualClock>();
  MacEngine::configure({.supportDirectory = folder / "support",
                        .resourceDirectory = [r = folder / "resources"] { return r; },
                        .fuzzySetting = [] { return int64_t{0}; },
                        .clock = clock});
  platform::ManualRunLoop loop(clock);
  loop.installAsMainQueue();
  (void)MacEngine::shared();

  auto& settings = MacSettings::shared().d();
  (void)settings.setInteger("replyContextMode", 0);
  (void)settings.setBool("replyAutoFill", true);
  InstantService service;
  platform::CurlHttpClient http({.clock = clock});
  MacAI ai({.http = &http,
            .settings = MacSettings::shared().store(),
            .serviceBaseURL = service.url(),
            .token = [] { return "t"; },
            .clock = clock});
  ChatReply::Environment environment;
  environment.ai = &ai;
  environment.readClipboard = [] { return std::string("明天一起吃饭吗？"); };
  environment.clock = clock;
  auto flow = std::make_shared<ChatReply>(std::move(environment));
  ChatReplyFeatures::setShared(flow);

  imk::InputMethodServer server("bench", "bench", &TorvikInputController::make);
  auto client = std::make_shared<imk::FakeTextClient>("wechat");
  const auto id = *server.openSession(client);
  server.activate(id);
  loop.runUntilIdle();
  const uint32_t chord = imk::X11::controlMask | imk::X11::shiftMask;
  for (auto _ : state) {
    client->setText("");
    auto key = imk::translateX11Key({'R', chord, false, "R"});
    const auto start = Clock::now();
    server.handleEvent(id, *key);
    while (flow->model().items().empty()) {
      loop.runUntilIdle();
      std::this_thread::yield();
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    flow->closeReply();
    loop.runUntilIdle();
  }
  server.deactivate(id);
  ChatReplyFeatures::setShared(nullptr);
}
BENCHMARK(BM_ChatReply_KeyToFirstSuggestion)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

}  // namespace

int main(int argc, char** argv) {
  return torvik::bench::runOffscreenBenchmarks(argc, argv, "torvik-bench-reply-config");
}
