// The typing road of the running input method, key by key, over the real generated data: a
// 36-letter sentence typed into an input controller whose client is a scripted field, with the
// candidate bar drawn offscreen. For each letter it times the key's own handling (the letter
// reaches the field as marked text) and the key to its candidates (the paced computation, with
// the bar refreshed and placed), beside the engine's query alone for the same letters. Every
// iteration starts from emptied caches, so the sentence is timed as typed for the first time.
// Without the data (`ninja real-resources`) the benchmarks are skipped with a message.
//
// The second case types the same sentence with online suggestions on, against a loopback
// suggestion service that answers every query after 2 s and with no debounce, so that every
// key from the fourth on sends a query that runs out of its budget: the key's figures must stay
// those of the first case.

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/ManualRunLoop.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/InputSession/InputSession.h"
#include "IMECore/Text/Text.h"
#include "InputMethodKit/InputMethodServer.h"
#include "InputMethodKit/Testing/FakeTextClient.h"
#include "InputMethodKit/X11Keys.h"
#include "MacIME/App/StartUpSuggestions.h"
#include "MacIME/InputController/TorvikInputController.h"
#include "MacIME/MacServices/MacEngine.h"
#include "MacIME/MacServices/MacSettings.h"
#include "bench/OffscreenMain.h"
#include "bench/SentenceFixture.h"
#include "bench/TypingRoad.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kNoData = "no generated data in this build tree: run `ninja real-resources`";

double microseconds(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double p95(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(values.size() * 0.95))];
}

struct Road {
  std::optional<std::filesystem::path> resources = torvik::bench::generatedResourceDirectory();
  std::filesystem::path support = std::filesystem::temp_directory_path() / "torvik-bench-support";
  std::vector<std::string> keys = torvik::text::characters(torvik::bench::kSentence);
  std::shared_ptr<torvik::platform::ManualClock> clock =
      std::make_shared<torvik::platform::ManualClock>();
  std::unique_ptr<torvik::platform::ManualRunLoop> loop;

  Road() {
    if (!resources) return;
    std::filesystem::remove_all(support);
    torvik::MacEngine::configure({.supportDirectory = support,
                                  .resourceDirectory = [r = resources] { return r; },
                                  .fuzzySetting = [] { return int64_t{0}; },
                                  .clock = clock});
    loop = std::make_unique<torvik::platform::ManualRunLoop>(clock);
    loop->installAsMainQueue();
  }
};

Road& road() {
  static Road r;
  return r;
}

// A suggestion service on 127.0.0.1 that answers every query after 2 s (sooner only when it
// stops).
class SlowSuggestionService {
 public:
  SlowSuggestionService() {
    server_.Post("/suggest", [this](const httplib::Request&, httplib::Response& response) {
      std::unique_lock lock(mutex_);
      stopped_.wait_for(lock, std::chrono::seconds(2), [this] { return stopping_; });
      response.set_content(R"({"items":[{"w":"今天","p":"jin tian"}]})", "application/json");
    });
    server_.Get("/healthz", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("ok", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~SlowSuggestionService() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stopped_.notify_all();
    server_.stop();
    thread_.join();
  }
  [[nodiscard]] std::string url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/suggest";
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
};

void BM_Controller_KeyToMarkedTextAndCandidates(benchmark::State& state) {
  auto& r = road();
  auto* engine = r.resources ? torvik::MacEngine::shared() : nullptr;
  if (!engine) {
    state.SkipWithError(kNoData);
    return;
  }
  auto& settings = torvik::MacSettings::shared().d();
  std::optional<SlowSuggestionService> service;
  if (state.range(0) == 1) {
    service.emplace();
    (void)settings.setString("cloudSuggestURL", service->url());
    (void)settings.setDouble("cloudSuggestDelay", 0.0);
    torvik::startOnlineSuggestions();
  }
  std::vector<double> marked;
  std::vector<double> candidates;
  std::vector<double> query;
  for (auto _ : state) {
    torvik::bench::forgetEverythingTyped(*engine);
    torvik::CloudSuggest::shared()->clearCache();
    torvik::imk::InputMethodServer server("bench", "bench", &torvik::TorvikInputController::make);
    auto client = std::make_shared<torvik::imk::FakeTextClient>();
    const auto id = *server.openSession(client);
    server.activate(id);
    r.loop->runUntilIdle();
    double total = 0;
    for (const auto& key : r.keys) {
      auto event = torvik::imk::translateX11Key({static_cast<uint32_t>(key[0]), 0, false, key});
      const auto start = Clock::now();
      server.handleEvent(id, *event);
      const auto shown = Clock::now();
      r.loop->advanceBy(0.02);  // the paced computation, the bar's refresh and placement
      const auto done = Clock::now();
      marked.push_back(microseconds(shown - start));
      candidates.push_back(microseconds(done - start));
      total += microseconds(done - start);
    }
    server.deactivate(id);
    state.SetIterationTime(total / 1e6);

    // The engine alone on the same letters, for comparison.
    torvik::bench::forgetEverythingTyped(*engine);
    torvik::InputSession session(*engine);
    for (const auto& key : r.keys) {
      query.push_back(microseconds(torvik::bench::typeLetterOnce(session, key)));
    }
  }
  state.counters["marked_p50_us"] = median(marked);
  state.counters["marked_p95_us"] = p95(marked);
  state.counters["candidates_p50_us"] = median(candidates);
  state.counters["candidates_p95_us"] = p95(candidates);
  state.counters["query_only_p50_us"] = median(query);
  state.counters["query_only_p95_us"] = p95(query);
  if (service) {
    torvik::OnlineSuggestions::setShared(nullptr);
    (void)settings.remove("cloudSuggestURL");
    (void)settings.remove("cloudSuggestDelay");
    r.loop->advanceBy(1);  // the last budgets run out before the service stops
  }
}
// Argument 0: no suggestion service; 1: a suggestion service that answers after 2 s.
BENCHMARK(BM_Controller_KeyToMarkedTextAndCandidates)
    ->ArgName("slow_suggestions")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  return torvik::bench::runOffscreenBenchmarks(argc, argv, "torvik-bench-config");
}
