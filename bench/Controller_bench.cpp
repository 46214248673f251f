// The typing road of the running input method, key by key, over the real generated data: a
// 36-letter sentence typed into an input controller whose client is a scripted field, with the
// candidate bar drawn offscreen. For each letter it times the key's own handling (the letter
// reaches the field as marked text) and the key to its candidates (the paced computation, with
// the bar refreshed and placed), beside the engine's query alone for the same letters. Every
// iteration starts from emptied caches, so the sentence is timed as typed for the first time.
// Without the data (`ninja real-resources`) the benchmarks are skipped with a message.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/ManualRunLoop.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/InputSession/InputSession.h"
#include "IMECore/Text/Text.h"
#include "InputMethodKit/InputMethodServer.h"
#include "InputMethodKit/Testing/FakeTextClient.h"
#include "InputMethodKit/X11Keys.h"
#include "MacIME/InputController/TorvikInputController.h"
#include "MacIME/MacServices/MacEngine.h"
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

void BM_Controller_KeyToMarkedTextAndCandidates(benchmark::State& state) {
  auto& r = road();
  auto* engine = r.resources ? torvik::MacEngine::shared() : nullptr;
  if (!engine) {
    state.SkipWithError(kNoData);
    return;
  }
  std::vector<double> marked;
  std::vector<double> candidates;
  std::vector<double> query;
  for (auto _ : state) {
    torvik::bench::forgetEverythingTyped(*engine);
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
}
BENCHMARK(BM_Controller_KeyToMarkedTextAndCandidates)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
