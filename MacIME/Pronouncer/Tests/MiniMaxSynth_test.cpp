#include "MacIME/Pronouncer/MiniMaxSynth.h"

#include <gtest/gtest.h>

#include "MacIME/Pronouncer/Tests/ChainFixture.h"

namespace torvik {
namespace {

class MiniMaxSynthTest : public test::ChainFixture {
 protected:
  MiniMaxSynth makeSynth(std::optional<std::string> base) {
    MiniMaxSynth::Environment environment;
    environment.http = &http_;
    environment.baseURL = [base] { return base; };
    environment.token = [] { return std::string("t0ken"); };
    return MiniMaxSynth(std::move(environment));
  }

  struct Outcome {
    bool done = false;
    std::optional<std::string> audio;
  };
  Outcome run(MiniMaxSynth& synth, const std::string& text, LangCode lang, double advance = 0) {
    Outcome outcome;
    synth.synthesize(text, lang, [&](std::optional<std::string> audio) {
      outcome.done = true;
      outcome.audio = std::move(audio);
    });
    EXPECT_FALSE(outcome.done);  // never within the call
    if (advance > 0) {
      // Once the request is with the server, nothing moves until the idle limit has passed.
      // The clock is moved on again while waiting: the server may hold the whole body before
      // the client's network thread has counted it as sent, and that count is activity which
      // restarts the idle limit from the moved clock.
      // A request that ended before it reached the server (a kept-alive connection the server
      // had closed just then, found broken) ends the wait too: it is a failure on the way all the
      // same, which is what the case looks at.
      const int before = arrived_;
      test::runUntil(loop_, [&] { return arrived_ > before || outcome.done; });
      test::runUntil(loop_, [&] {
        if (!outcome.done) loop_.clock()->advance(advance);
        return outcome.done;
      });
    }
    test::runUntil(loop_, [&] { return outcome.done; });
    return outcome;
  }
};

TEST_F(MiniMaxSynthTest, OnlyAStatus200AnswerGivesAudioAndOnlyTransportFailuresAreLogged) {
  test::Gate& never = server_.makeGate();
  setSpeech("ok", {.body = "ID3 spoken bytes"});
  setSpeech("empty", {.body = ""});
  setSpeech("unauthorised", {.status = 401, .body = "no"});
  setSpeech("broken", {.status = 500, .body = "ID3"});
  setSpeech("hangs", {.body = "ID3", .gate = &never});
  server_.server().Post("/huge/v1/tts", [](const httplib::Request&, httplib::Response& out) {
    // 100 MB, made as it is sent.
    out.set_content_provider(size_t{100} << 20, "audio/mpeg",
                             [](size_t offset, size_t length, httplib::DataSink& sink) {
                               static const std::string zeros(64 << 10, '\0');
                               static_cast<void>(offset);
                               return sink.write(zeros.data(), std::min(length, zeros.size()));
                             });
  });
  struct Case {
    const char* text;
    std::optional<std::string> audio;
    bool logged;
    std::string base = "";
    double advance = 0;
  };
  const Case cases[] = {
      {"ok", "ID3 spoken bytes", false},
      {"empty", "", false},
      {"unauthorised", std::nullopt, false},
      {"broken", std::nullopt, false},
      {"hangs", std::nullopt, true, "", MiniMaxSynth::kTimeout + 1},
      {"anything", std::nullopt, true, "/huge"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto synth = makeSynth(server_.url(c.base));
    platform::LogCapture logs;
    const Outcome outcome = run(synth, c.text, LangCode::en, c.advance);
    EXPECT_EQ(outcome.audio, c.audio);
    const auto messages = logs.messages();
    ASSERT_EQ(messages.size(), c.logged ? 1u : 0u);
    if (c.logged) {
      EXPECT_TRUE(messages[0].starts_with("tts relay failed: ")) << messages[0];
    }
  }
}

TEST_F(MiniMaxSynthTest, TheRequestCarriesTheTextLanguageVoiceAndToken) {
  struct Case {
    LangCode lang;
    const char* wire;
    const char* voice;
  };
  const Case cases[] = {{LangCode::zh, "zh", "Chinese (Mandarin)_Gentleman"},
                        {LangCode::fr, "fr", "French_Male_Speech_New"},
                        {LangCode::de, "de", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wire);
    const auto request = MiniMaxSynth::request("https://svc", "t0ken", "说 \"hi\"", c.lang);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, "https://svc/v1/tts");
    EXPECT_EQ(request.header("Authorization"), "Bearer t0ken");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.timeout, 40);
    EXPECT_EQ(nlohmann::json::parse(request.body),
              nlohmann::json(
                  {{"text", "说 \"hi\""}, {"lang", c.wire}, {"voice", c.voice}, {"speed", 1}}));
    EXPECT_EQ(request.body, nlohmann::json::parse(request.body).dump()) << "written compactly";
  }
}

TEST_F(MiniMaxSynthTest, WithoutAServiceAddressNothingIsSent) {
  auto synth = makeSynth(std::nullopt);
  EXPECT_EQ(run(synth, "hello", LangCode::en).audio, std::nullopt);
  EXPECT_TRUE(server_.received().empty());
}

}  // namespace
}  // namespace torvik
