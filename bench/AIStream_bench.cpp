// The main queue while a hostile server streams an endless, fast answer: how long jobs posted to
// the main queue wait, for a relay translation (the growing text handed to the caller) and for a
// streamed reply request (the replies read out of the growing answer). Each request that ends is
// started again at once, so the stream never lets up for the measured time. Reported: the
// longest and the 99th-percentile wait of a probe job posted every 2 ms, the most answer bytes
// one request took in, and the requests made.
//
//   build/bench/torvik_bench_ai_stream --benchmark_filter=Relay
//   build/bench/torvik_bench_ai_stream --benchmark_filter=Reply
//
// Before the answer bound, a relay stream outlived its case; a case that leaves one behind makes
// the later cases of the same run skip, so each case is best run on its own.
//
// The seconds each case runs come from TORVIK_BENCH_STREAM_SECONDS (default 10).

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/Dispatch.h"
#include "Foundation/Http.h"
#include "Foundation/SettingsStore.h"
#include "IMECore/AI/MacAI.h"

namespace {

using namespace torvik;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

double seconds() {
  const char* value = std::getenv("TORVIK_BENCH_STREAM_SECONDS");
  const double parsed = value ? std::atof(value) : 0;
  return parsed > 0 ? parsed : 10;
}

// The lines the server repeats without end, as one block of event-stream text.
std::string relayBlock() {
  std::string block;
  for (int i = 0; i < 64; ++i) {
    block +=
        "data: " +
        json{{"type", "response.output_text.delta"}, {"delta", "这是一段没有尽头的译文，"}}.dump() +
        "\n\n";
  }
  return block;
}

std::string workflowChunk(const std::string& text) {
  return "data: " + json{{"event", "text_chunk"}, {"data", {{"text", text}}}}.dump() + "\n\n";
}

// Reply objects of about 200 bytes, each written in pieces of a few characters.
std::string repliesBlock() {
  std::string block;
  for (int reply = 0; reply < 8; ++reply) {
    block += workflowChunk(R"({"tag":"角度","text":")");
    for (int piece = 0; piece < 12; ++piece) block += workflowChunk("回复内容");
    block += workflowChunk(R"("},)");
  }
  return block;
}

// A loopback service whose relay and streamed workflow runs never end, and whose blocking
// workflow runs answer at once.
class EndlessService {
 public:
  EndlessService() {
    server_.Post("/v1/ai/responses", [this](const httplib::Request&, httplib::Response& r) {
      endless(r, "", relayBlock());
    });
    server_.Post("/v1/ai/workflow", [this](const httplib::Request& q, httplib::Response& r) {
      if (json::parse(q.body, nullptr, false).value("response_mode", "") == "streaming") {
        endless(r, workflowChunk(R"({"replies":[)"), repliesBlock());
      } else {
        r.set_content(
            json{{"data", {{"status", "succeeded"}, {"outputs", {{"output", "答案"}}}}}}.dump(),
            "application/json");
      }
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~EndlessService() { stop(); }

  // The streams end at their next write.
  void endStreams() { stopping_ = true; }
  void stop() {
    stopping_ = true;
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The most bytes one stream sent.
  [[nodiscard]] size_t longestStream() const { return longest_.load(); }

 private:
  void endless(httplib::Response& response, std::string first, std::string block) {
    auto sent = std::make_shared<size_t>(0);
    response.set_chunked_content_provider(
        "text/event-stream", [this, sent, first = std::move(first), block = std::move(block)](
                                 size_t, httplib::DataSink& sink) {
          if (stopping_) return false;
          const std::string& next = *sent == 0 && !first.empty() ? first : block;
          if (!sink.write(next.data(), next.size())) return false;
          *sent += next.size();
          size_t seen = longest_.load();
          while (*sent > seen && !longest_.compare_exchange_weak(seen, *sent)) {
          }
          return true;
        });
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> longest_{0};
};

// Posts a job to the main queue every 2 ms and keeps how long each waited to run; a job still
// waiting when the probe stops counts with the wait it had so far.
class MainQueueProbe {
 public:
  MainQueueProbe() {
    thread_ = std::thread([this] {
      while (!stopping_) {
        size_t index = 0;
        {
          std::lock_guard lock(mutex_);
          index = posted_.size();
          posted_.push_back(Clock::now());
          waits_.push_back(-1);
        }
        platform::mainQueue().async([this, index] {
          std::lock_guard lock(mutex_);
          if (!stopped_) {
            waits_[index] =
                std::chrono::duration<double, std::milli>(Clock::now() - posted_[index]).count();
          }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  ~MainQueueProbe() { stop(); }
  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    const auto now = Clock::now();
    for (size_t i = 0; i < waits_.size(); ++i) {
      if (waits_[i] < 0) {
        waits_[i] = std::chrono::duration<double, std::milli>(now - posted_[i]).count();
      }
    }
  }
  // The wait at the given fraction of the sorted waits (1 for the longest).
  [[nodiscard]] double quantile(double fraction) {
    std::lock_guard lock(mutex_);
    if (waits_.empty()) return 0;
    std::vector<double> sorted = waits_;
    std::ranges::sort(sorted);
    const auto at = static_cast<size_t>(fraction * static_cast<double>(sorted.size() - 1));
    return sorted[at];
  }

 private:
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  bool stopped_ = false;
  std::vector<Clock::time_point> posted_;
  std::vector<double> waits_;
};

enum class Road { relay, replies };

bool gMainQueueBusy = false;

// Runs the main loop on this thread for the given seconds (and the job in progress then).
void runMainLoopFor(double seconds) {
  std::thread timer([seconds] {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    platform::stopMainLoop();
  });
  platform::runMainLoop();
  timer.join();
}

void measure(benchmark::State& state, Road road) {
  if (gMainQueueBusy) {
    state.SkipWithError("an earlier case left a stream on the main queue; run this case alone");
    return;
  }
  for (auto _ : state) {
    auto service_ = std::make_unique<EndlessService>();
    EndlessService& service = *service_;
    const auto folder =
        std::filesystem::temp_directory_path() / ("torvik-ai-stream-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto client = std::make_unique<platform::CurlHttpClient>();
    auto ai = std::make_unique<MacAI>(
        MacAI::Environment{.http = client.get(),
                           .settings = std::make_shared<platform::SettingsStore>(folder, "suite"),
                           .serviceBaseURL = service.url(),
                           .token = [] { return std::string("bench-token"); }});

    std::atomic<bool> stopping{false};
    int requests = 0;
    bool inFlight = false;
    ReplyTask replies;
    std::function<void()> next = [&] {
      if (stopping) return;
      ++requests;
      inFlight = true;
      if (road == Road::relay) {
        ai->chat({.system = "译成英文",
                  .user = "你好",
                  .kind = "translate",
                  .onPartial = [](const std::string&) {}},
                 [&](AIResult) {
                   inFlight = false;
                   platform::mainQueue().async([&] { next(); });
                 });
      } else {
        MacAI::ReplyHandlers handlers;
        handlers.onPartial = [](const std::string&) {};
        handlers.onUpdate = [](const std::vector<ReplySuggestion>&) {};
        handlers.completion = [&](MacAI::RepliesResult) {
          inFlight = false;
          platform::mainQueue().async([&] { next(); });
        };
        replies = ai->streamReplies({.conversation = "在吗"}, std::nullopt, std::move(handlers));
      }
    };
    platform::mainQueue().async([&] { next(); });

    MainQueueProbe probe;
    runMainLoopFor(seconds());
    stopping = true;
    probe.stop();
    // A reply request ends at once, dropping the lines it holds. A relay request cannot be
    // cancelled: the main queue works off what it holds until the stream ends, for a while.
    if (inFlight && road == Road::replies) {
      replies.cancel();
      inFlight = false;
    }
    service.endStreams();
    for (int slice = 0; slice < 100 && inFlight; ++slice) runMainLoopFor(0.1);

    state.counters["wait_max_ms"] = probe.quantile(1);
    state.counters["wait_p99_ms"] = probe.quantile(0.99);
    state.counters["longest_stream_MB"] = static_cast<double>(service.longestStream()) / 1e6;
    state.counters["requests"] = requests;
    if (inFlight) {
      // The service must outlive the request, which the main queue may take minutes to finish:
      // both are left to the process's end, and later cases in this process are not measured.
      gMainQueueBusy = true;
      (void)ai.release();
      (void)client.release();
      (void)service_.release();
      std::filesystem::remove_all(folder);
      return;
    }
    service.stop();
    ai.reset();
    client.reset();
    std::filesystem::remove_all(folder);
  }
}

void BM_EndlessRelayStream(benchmark::State& state) { measure(state, Road::relay); }
void BM_EndlessReplyStream(benchmark::State& state) { measure(state, Road::replies); }

BENCHMARK(BM_EndlessRelayStream)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_EndlessReplyStream)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::fflush(nullptr);
  // A stream left running may still hand work to the main queue: end without running the
  // destructors of the process's statics under it.
  std::_Exit(0);
}
