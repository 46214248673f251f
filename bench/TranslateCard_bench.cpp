// The selection bar's translate button to the first translated text in the card: the card opens
// in its window (offscreen), the translation service sends the request to a loopback AI relay
// that streams its answer at once, and the time runs until the card's model holds translated
// text. Every round translates a new text, so the cache never answers.
//
//   build/bench/torvik_bench_translate_card

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "Foundation/Http.h"
#include "Foundation/ManualRunLoop.h"
#include "IMECore/AI/MacAI.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacIME/QuickTranslate/QuickTranslateCard.h"
#include "MacIME/QuickTranslate/TranslateCardPanel.h"
#include "bench/InstantServer.h"
#include "bench/OffscreenMain.h"

namespace {

using namespace torvik;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// A relay that streams a translation at once.
std::string relayAnswer() {
  const auto delta = [](const std::string& piece) {
    return "data: " + json{{"type", "response.output_text.delta"}, {"delta", piece}}.dump() +
           "\n\n";
  };
  return delta("The meeting ") + delta("is at three.") +
         "data: {\"type\":\"response.completed\"}\n\n";
}

void BM_TranslateCard_ClickToFirstText(benchmark::State& state) {
  auto clock = std::make_shared<platform::ManualClock>();
  platform::ManualRunLoop loop(clock);
  loop.installAsMainQueue();
  const std::string answer = relayAnswer();
  bench::InstantServer relay([&answer](httplib::Server& server) {
    server.Post("/v1/ai/responses", [&answer](const httplib::Request&, httplib::Response& r) {
      r.set_content(answer, "text/event-stream");
    });
  });
  platform::CurlHttpClient http({.clock = clock});
  MacAI ai({.http = &http,
            .settings = MacSettings::shared().store(),
            .serviceBaseURL = relay.url(),
            .token = [] { return "t"; },
            .clock = clock});
  const auto chat = [&ai](MacAI::ChatRequest r, AICompletion c) {
    ai.chat(std::move(r), std::move(c));
  };
  QuickTranslatorService::Environment translation;
  translation.chat = chat;
  translation.settings = MacSettings::shared().store();
  QuickTranslatorService translator(std::move(translation));
  WordLookup lookup({.resourceFolder = std::filesystem::temp_directory_path(),
                     .chat = chat,
                     .queue = loop.makeQueue("bench.words")});
  auto model = std::make_unique<TranslateCardModel>();
  auto window = std::make_unique<TranslateCardPanel>(*model);
  QuickTranslateCard card({.translator = &translator,
                           .lookup = &lookup,
                           .ai = &ai,
                           .settings = MacSettings::shared().store(),
                           .clock = clock},
                          std::move(model), std::move(window));
  int64_t round = 0;
  for (auto _ : state) {
    TranslateCardRequest request{.source = "今天下午三点开会，第" + std::to_string(++round) + "次",
                                 .title = "选中翻译",
                                 .anchor = {{400, 400}, {120, 24}}};
    const auto start = Clock::now();
    card.showCard(std::move(request));
    while (card.model().phase().kind != TranslateCardModel::Phase::Kind::result) {
      loop.runUntilIdle();
      std::this_thread::yield();
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    card.closeCard();
    loop.runUntilIdle();
  }
}
BENCHMARK(BM_TranslateCard_ClickToFirstText)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

}  // namespace

int main(int argc, char** argv) {
  return torvik::bench::runOffscreenBenchmarks(argc, argv, "torvik-bench-card-config");
}
