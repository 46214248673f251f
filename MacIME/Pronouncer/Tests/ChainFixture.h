#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "AVFAudio/SpeechVoices.h"
#include "AVFAudio/Testing/RecordingAudioSink.h"
#include "AVFAudio/Tests/AudioFiles.h"
#include "Foundation/Http.h"
#include "Foundation/ManualRunLoop.h"
#include "Foundation/Tests/LoopbackServer.h"
#include "IMECore/Analytics/Analytics.h"
#include "TestSupport/TempFolder.h"

namespace torvik::test {

// The desktop's voice as the chain's last source: remembers what it was asked to say.
class RecordingVoice final : public platform::SpeechVoice {
 public:
  struct Said {
    std::string text;
    std::string locale;
    int times;
    friend bool operator==(const Said&, const Said&) = default;
  };
  void speak(std::string_view text, std::string_view locale, int times) override {
    said.push_back({std::string(text), std::string(locale), times});
  }
  void stop() override {}
  std::vector<Said> said;
};

class CountingAnalytics final : public Analytics {
 public:
  void count(std::string_view name, int64_t amount) override {
    std::lock_guard lock(mutex_);
    counts_[std::string(name)] += amount;
  }
  [[nodiscard]] int64_t operator[](const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto found = counts_.find(name);
    return found == counts_.end() ? 0 : found->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, int64_t> counts_;
};

// One canned answer of the loopback service; `gate`, when set, holds it back until opened.
struct Answer {
  int status = 200;
  std::string body{};
  Gate* gate = nullptr;
};

// A WAV tone of `frames` frames at 16 kHz: the frame count tells which source played.
inline std::string toneOf(int frames) { return wavTone(16000, frames); }

// A loopback server for both the recording server (GET any path) and the speech relay (POST
// /v1/tts, answered by the request's "text"), on a manual run loop installed as the main queue,
// with a client whose idle limits run on the loop's clock.
class ChainFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    loop_.installAsMainQueue();
    Analytics::setShared(counts_);
    server_.server().Get(".*", [this](const httplib::Request& request, httplib::Response& out) {
      answer(recordings_, request.path, out);
    });
    server_.server().Post("/v1/tts",
                          [this](const httplib::Request& request, httplib::Response& out) {
                            const auto body = nlohmann::json::parse(request.body, nullptr, false);
                            const std::string text = body.is_object() ? body.value("text", "") : "";
                            answer(speech_, text, out);
                          });
    server_.start();
  }
  void TearDown() override { Analytics::setShared(nullptr); }

  void answer(std::map<std::string, Answer>& table, const std::string& key,
              httplib::Response& out) {
    Answer found{.status = 404, .body = "not here"};
    {
      std::lock_guard lock(mutex_);
      if (auto at = table.find(key); at != table.end()) found = at->second;
    }
    ++arrived_;
    if (found.gate && !found.gate->wait()) return;
    out.status = found.status;
    out.set_content(found.body, "application/octet-stream");
  }
  void setRecording(const std::string& path, Answer answer) {
    std::lock_guard lock(mutex_);
    recordings_[path] = std::move(answer);
  }
  void setSpeech(const std::string& text, Answer answer) {
    std::lock_guard lock(mutex_);
    speech_[text] = std::move(answer);
  }
  [[nodiscard]] std::vector<std::string> requestPaths() const {
    std::vector<std::string> paths;
    for (const auto& received : server_.received()) paths.push_back(received.path);
    return paths;
  }
  // Frame counts of the clips the sink played, in order.
  [[nodiscard]] std::vector<int64_t> playedFrames() const {
    std::vector<int64_t> frames;
    for (const auto& clip : sink_->played()) frames.push_back(clip->frames());
    return frames;
  }

  platform::ManualRunLoop loop_;
  std::mutex mutex_;
  // Requests whose handler has started (before any gate).
  std::atomic<int> arrived_{0};
  std::map<std::string, Answer> recordings_;
  std::map<std::string, Answer> speech_;
  LoopbackServer server_;
  // Goes before the server, closing its connections, so that the server does not wait for them.
  platform::CurlHttpClient http_{platform::CurlHttpClient::Options{.clock = loop_.clock()}};
  TempFolder folder_;
  std::shared_ptr<CountingAnalytics> counts_ = std::make_shared<CountingAnalytics>();
  std::shared_ptr<platform::RecordingAudioSink> sink_ =
      std::make_shared<platform::RecordingAudioSink>();
  std::shared_ptr<RecordingVoice> voice_ = std::make_shared<RecordingVoice>();
};

}  // namespace torvik::test
