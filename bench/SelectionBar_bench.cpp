// The selection bar's road: a settled selection (the accessibility service's answer already in)
// to the bar shown in its panel, and a press of the bar's translate button to the first
// translated text, from a loopback AI relay that streams its answer at once.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "Foundation/Http.h"
#include "Foundation/ManualRunLoop.h"
#include "IMECore/AI/MacAI.h"
#include "MacIME/InputController/ReplaceSeams.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacIME/QuickTranslate/CardSeam.h"
#include "MacIME/QuickTranslate/QuickTranslatorService.h"
#include "MacIME/SelectionBar/QuickTranslate.h"
#include "MacIME/SelectionBar/SelectionBarPanel.h"
#include "bench/OffscreenMain.h"

namespace {

using namespace torvik;
using Clock = std::chrono::steady_clock;

// A relay that streams a short translation in two pieces, without delay.
class InstantRelay {
 public:
  InstantRelay() {
    server_.Post("/v1/ai/responses", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(
          "data: {\"type\":\"response.output_text.delta\",\"delta\":\"选择让\"}\n\n"
          "data: {\"type\":\"response.output_text.delta\",\"delta\":\"小条出现\"}\n\n"
          "data: {\"type\":\"response.completed\"}\n\n",
          "text/event-stream");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~InstantRelay() {
    server_.stop();
    thread_.join();
  }
  [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

// The application in front, as the controller asks for it.
class FrontApplication final : public ClientKeys {
 public:
  [[nodiscard]] std::optional<Frontmost> frontmost() override {
    return Frontmost{.pid = 4242, .program = "gedit", .windowClass = "Gedit"};
  }
};

// Stands in for the card: the translation service asked the way the card asks it, the first
// partial text noted.
class FirstText final : public TranslateCardFlows {
 public:
  explicit FirstText(QuickTranslatorService& service) : service_(service) {}
  void showCard(TranslateCardRequest request) override {
    service_.translate(
        request.source + " " + std::to_string(++serial_),
        [this](const std::string&) { got = true; }, [this](AIResult) { got = true; });
  }
  bool got = false;

 private:
  QuickTranslatorService& service_;
  int serial_ = 0;
};

QuickTranslate::Environment environment(std::shared_ptr<const platform::Clock> clock) {
  QuickTranslate::Environment env;
  env.focusedSelection =
      [](int64_t) -> std::expected<platform::FocusedSelection, platform::FocusInspector::Failure> {
    return platform::FocusedSelection{.role = "text",
                                      .selectedText = "Selection makes the bar appear",
                                      .editable = true,
                                      .pid = 4242};
  };
  env.readPrimary = [](auto done) { done({}); };
  env.primaryChangeCount = [] { return int64_t{0}; };
  env.dragChangeCount = [] { return int64_t{0}; };
  env.toDesktop = [](const platform::Rect& r) { return platform::flippedVertically(r, 800); };
  env.screens = [] {
    return std::vector<platform::ScreenInfo>{{{{0, 0}, {1280, 800}}, {{0, 0}, {1280, 800}}, 1}};
  };
  env.sensitiveField = [] { return false; };
  env.clock = std::move(clock);
  env.ownPid = 1;
  return env;
}

void BM_SelectionBar_SettledToBarShown(benchmark::State& state) {
  platform::ManualRunLoop loop;
  loop.installAsMainQueue();
  ClientKeys::setShared(std::make_shared<FrontApplication>());
  auto quick = std::make_shared<QuickTranslate>(environment(loop.clock()));
  auto panel = std::make_shared<SelectionBarPanel>(quick->bar());
  quick->setBarWindow(panel);
  double x = 100;
  for (auto _ : state) {
    x = x > 900 ? 100 : x + 7;
    quick->checkSelection({x, 500}, false);
    loop.runUntilIdle();
    if (!panel->visible()) state.SkipWithError("no bar");
    panel->orderOut();
    loop.advanceBy(1.1);  // past the rule that drops the same selection within 1 s
  }
  ClientKeys::setShared(nullptr);
}
BENCHMARK(BM_SelectionBar_SettledToBarShown)->Unit(benchmark::kMicrosecond);

void BM_SelectionBar_TranslateToFirstText(benchmark::State& state) {
  platform::ManualRunLoop loop;
  loop.installAsMainQueue();
  ClientKeys::setShared(std::make_shared<FrontApplication>());
  InstantRelay relay;
  auto clock = platform::Clock::system();
  platform::CurlHttpClient http({.clock = clock});
  MacAI ai({.http = &http,
            .settings = MacSettings::shared().store(),
            .serviceBaseURL = relay.url(),
            .token = [] { return "t"; },
            .clock = clock});
  QuickTranslatorService service({.chat = [&ai](MacAI::ChatRequest request, AICompletion done) {
    ai.chat(std::move(request), std::move(done));
  }});
  auto card = std::make_shared<FirstText>(service);
  TranslateCardFlows::setShared(card);
  auto quick = std::make_shared<QuickTranslate>(environment(loop.clock()));
  auto panel = std::make_shared<SelectionBarPanel>(quick->bar());
  quick->setBarWindow(panel);
  quick->wireBar();
  quick->checkSelection({300, 500}, false);
  loop.runUntilIdle();
  for (auto _ : state) {
    card->got = false;
    const auto start = Clock::now();
    quick->bar().onTranslate();
    while (!card->got) {
      loop.runUntilIdle();
      std::this_thread::yield();
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  TranslateCardFlows::setShared(nullptr);
  ClientKeys::setShared(nullptr);
}
BENCHMARK(BM_SelectionBar_TranslateToFirstText)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

}  // namespace

int main(int argc, char** argv) {
  return torvik::bench::runOffscreenBenchmarks(argc, argv, "torvik-bench-selection");
}
