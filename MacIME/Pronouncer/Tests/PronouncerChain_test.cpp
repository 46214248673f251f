#include "MacIME/Pronouncer/PronouncerChain.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include "MacIME/Pronouncer/Tests/ChainFixture.h"
#include "tools/wordaudio/WordAudioWriter.h"

namespace torvik {
namespace {

using test::Answer;
using test::toneOf;

// Frame counts that tell the sources apart.
constexpr int kPackFrames = 1000;
constexpr int kRecordingFrames = 2000;
constexpr int kRelayFrames = 3000;

class PronouncerChainTest : public test::ChainFixture {
 protected:
  std::shared_ptr<PronouncerChain> makeChain(
      WordAudioIndex::Map index = {}, std::shared_ptr<platform::SpeechVoice> voice = nullptr) {
    auto pack = tools::WordAudioWriter::build(
        {{"apple", test::encodedTone(SF_FORMAT_CAF | SF_FORMAT_ALAC_16, 16000, 1, kPackFrames)},
         {"broken", "not a clip"}});
    EXPECT_TRUE(pack);
    PronouncerChain::Environment environment;
    environment.cacheDir = folder_ / "cache";
    environment.pack = WordAudioPack::open(folder_.write("word_audio.pack", *pack));
    environment.index = std::make_shared<WordAudioIndex>(std::move(index));
    MiniMaxSynth::Environment relay;
    relay.http = &http_;
    relay.baseURL = [this] { return std::optional<std::string>(server_.url()); };
    relay.token = [] { return std::string("relay-token"); };
    environment.synth = std::make_shared<MiniMaxSynth>(std::move(relay));
    environment.http = &http_;
    environment.recordingServer = server_.url();
    environment.allowLoopbackHttp = true;
    environment.sink = sink_;
    environment.systemVoice = voice ? std::move(voice) : voice_;
    return PronouncerChain::make(std::move(environment));
  }

  // Runs the loop until the request has ended in a sound or in the voice.
  void settle(size_t plays, size_t said) {
    test::runUntil(loop_,
                   [&] { return sink_->played().size() >= plays && voice_->said.size() >= said; });
  }
};

TEST_F(PronouncerChainTest, EachSourceFallsThroughToTheNextInOrder) {
  const std::string orange = PronouncerChain::recordingURLs("", "En-us-orange.ogg")[0];
  const auto pear = PronouncerChain::recordingURLs("", "En-us-pear.wav");
  const std::string grape = PronouncerChain::recordingURLs("", "En-us-grape.ogg")[0];
  setRecording(orange, {.body = toneOf(kRecordingFrames)});
  setRecording(pear[1], {.body = toneOf(kRecordingFrames)});  // only the uploaded WAV answers
  setRecording(grape, {.body = std::string(400, 'x')});       // too short to be a recording
  setSpeech("grape", {.body = toneOf(kRelayFrames)});
  setSpeech("How are you?", {.body = toneOf(kRelayFrames)});
  setSpeech("你好", {.body = toneOf(kRelayFrames)});
  setSpeech("refused", {.status = 500, .body = toneOf(kRelayFrames)});
  setSpeech("an error page",
            {.body = "<html><body>quota exceeded</body></html>" + std::string(900, ' ')});

  struct Case {
    const char* name;
    const char* text;
    LangCode lang;
    int64_t playedFrames;  // 0: the desktop's voice spoke instead
    std::vector<std::string> requests;
    const char* voiceLocale = "";
  };
  const Case cases[] = {
      {"pack clip, by headword", "  The Apple. ", LangCode::en, kPackFrames, {}},
      {"recording", "orange", LangCode::en, kRecordingFrames, {orange}},
      {"uploaded wav after the rendering", "pear", LangCode::en, kRecordingFrames, pear},
      {"short recording body: relay", "grape", LangCode::en, kRelayFrames, {grape, "/v1/tts"}},
      {"sentence: relay", "How are you?", LangCode::en, kRelayFrames, {"/v1/tts"}},
      {"chinese: relay", "你好", LangCode::zh, kRelayFrames, {"/v1/tts"}},
      {"relay refuses: voice", "refused", LangCode::en, 0, {"/v1/tts"}, "en-US"},
      {"relay sends html: voice", "an error page", LangCode::en, 0, {"/v1/tts"}, "en-US"},
      {"unplayable pack clip: relay refuses: voice",
       "broken",
       LangCode::en,
       0,
       {"/v1/tts"},
       "en-US"},
      {"no relay voice: straight to the voice", "Guten Tag", LangCode::de, 0, {}, "de-DE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto chain = makeChain(
        {{"orange", "En-us-orange.ogg"}, {"pear", "En-us-pear.wav"}, {"grape", "En-us-grape.ogg"}});
    const size_t requestsBefore = server_.received().size();
    const size_t playsBefore = sink_->played().size();
    const size_t saidBefore = voice_->said.size();
    chain->speak(c.text, c.lang, false, 1);
    settle(playsBefore + (c.playedFrames ? 1 : 0), saidBefore + (c.playedFrames ? 0 : 1));
    const auto paths = requestPaths();
    EXPECT_EQ(
        std::vector<std::string>(paths.begin() + static_cast<long>(requestsBefore), paths.end()),
        c.requests);
    if (c.playedFrames) {
      ASSERT_EQ(sink_->played().size(), playsBefore + 1);
      EXPECT_EQ(sink_->played().back()->frames(), c.playedFrames);
      EXPECT_EQ(voice_->said.size(), saidBefore);
    } else {
      ASSERT_EQ(voice_->said.size(), saidBefore + 1);
      EXPECT_EQ(voice_->said.back().locale, c.voiceLocale);
      EXPECT_EQ(sink_->played().size(), playsBefore);
    }
    std::filesystem::remove_all(folder_ / "cache");
  }
  EXPECT_EQ((*counts_)["tts.builtin"], 1);
  EXPECT_EQ((*counts_)["tts.play"], static_cast<int64_t>(std::size(cases)));
}

TEST_F(PronouncerChainTest, TheRelayIsAskedForTheTrimmedTextInTheLanguagesVoice) {
  setSpeech("你好", {.body = toneOf(kRelayFrames)});
  auto chain = makeChain();
  chain->speak("\n 你好 \t", LangCode::zh, true, 1);
  settle(1, 0);
  const auto received = server_.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].header("Authorization"), "Bearer relay-token");
  const auto body = nlohmann::json::parse(received[0].body);
  EXPECT_EQ(body, nlohmann::json({{"text", "你好"},
                                  {"lang", "zh"},
                                  {"voice", "Chinese (Mandarin)_Gentleman"},
                                  {"speed", 1}}));
  EXPECT_EQ((*counts_)["tts.auto"], 1);
  EXPECT_EQ((*counts_)["tts.play"], 0);
}

TEST_F(PronouncerChainTest, TheNewestRequestWinsAndTheOlderOneStillFillsTheCache) {
  test::Gate& slow = server_.makeGate();
  setSpeech("first sentence", {.body = toneOf(kRelayFrames), .gate = &slow});
  setSpeech("second sentence", {.body = toneOf(kRelayFrames + 1)});
  auto chain = makeChain();
  chain->speak("second sentence", LangCode::en, false, 1);
  settle(1, 0);

  // The first request waits for the relay; the second plays at once from the cache.
  chain->speak("first sentence", LangCode::en, false, 1);
  chain->speak("second sentence", LangCode::en, false, 1);
  EXPECT_EQ(playedFrames(), (std::vector<int64_t>{kRelayFrames + 1, kRelayFrames + 1}));
  EXPECT_EQ(sink_->stops(), 2);  // each request after the first stopped the sound before it

  // The first answer arrives late: dropped, but cached.
  slow.open();
  const auto cached =
      PronouncerChain::cacheFile(folder_ / "cache", "mm:English_Trustworthy_Man:first sentence");
  test::runUntil(loop_, [&] { return std::filesystem::exists(cached); });
  loop_.runUntilIdle();
  EXPECT_EQ(playedFrames().size(), 2u);
  EXPECT_TRUE(voice_->said.empty());

  // Asked again, it plays from the cache without a request.
  const size_t requests = server_.received().size();
  chain->speak("first sentence", LangCode::en, false, 1);
  EXPECT_EQ(playedFrames().back(), kRelayFrames);
  EXPECT_EQ(server_.received().size(), requests);
  EXPECT_EQ(requests, 2u);
}

// A voice that, like espeak-ng, makes its sound first and plays it into the sink later (at
// finish()), unless it was stopped or asked again meanwhile.
class SlowVoice final : public platform::SpeechVoice {
 public:
  explicit SlowVoice(std::shared_ptr<platform::AudioSink> sink) : sink_(std::move(sink)) {}
  void speak(std::string_view text, std::string_view, int) override {
    pending_ = std::string(text);
  }
  void stop() override { pending_.reset(); }
  // Plays what is still to be said: a clip of as many frames as its text has bytes.
  void finish() {
    if (!pending_) return;
    auto clip = std::make_shared<platform::AudioClip>();
    clip->sampleRate = 16000;
    clip->channels = 1;
    clip->samples.assign(pending_->size(), 0);
    pending_.reset();
    sink_->play(std::move(clip));
  }

 private:
  std::shared_ptr<platform::AudioSink> sink_;
  std::optional<std::string> pending_;
};

TEST_F(PronouncerChainTest, TheVoicesLateSoundOfAnOlderRequestDoesNotCutTheNewestOff) {
  auto voice = std::make_shared<SlowVoice>(sink_);
  auto chain = makeChain({}, voice);
  // German has no relay voice: straight to the desktop's voice, which is still at work when
  // the newer request's clip starts.
  chain->speak("Guten Tag", LangCode::de, false, 1);
  loop_.runUntilIdle();
  chain->speak("apple", LangCode::en, false, 1);
  voice->finish();
  loop_.runUntilIdle();
  EXPECT_EQ(playedFrames(), std::vector<int64_t>{kPackFrames});

  // The newest request's own speech still plays.
  chain->speak("Guten Morgen", LangCode::de, false, 1);
  loop_.runUntilIdle();
  voice->finish();
  EXPECT_EQ(playedFrames(), (std::vector<int64_t>{kPackFrames, 12}));
}

TEST_F(PronouncerChainTest, OneFetchServesEveryRequestForTheSameWordWhileItRuns) {
  test::Gate& slow = server_.makeGate();
  const std::string path = PronouncerChain::recordingURLs("", "En-us-orange.ogg")[0];
  setRecording(path, {.body = toneOf(kRecordingFrames), .gate = &slow});
  auto chain = makeChain({{"orange", "En-us-orange.ogg"}, {"apple", "En-us-apple.ogg"}});
  chain->prefetch({"apple", "Orange!", "new york"});  // apple has a pack clip: never fetched
  chain->speak("orange", LangCode::en, false, 1);
  chain->speak("the orange", LangCode::en, false, 1);
  slow.open();
  settle(1, 0);
  loop_.runUntilIdle();
  EXPECT_EQ(requestPaths(), std::vector<std::string>{path});
  EXPECT_EQ(playedFrames(), std::vector<int64_t>{kRecordingFrames});  // only the newest job
}

TEST_F(PronouncerChainTest, RepeatsStartFourTenthsOfASecondAfterEachPlayEnds) {
  auto chain = makeChain();
  const double clip = static_cast<double>(kPackFrames) / 16000;
  struct Case {
    int times;
    size_t plays;
  };
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{3, 3}}) {
    SCOPED_TRACE(c.times);
    const size_t before = sink_->played().size();
    chain->speak("apple", LangCode::en, false, c.times);
    EXPECT_EQ(sink_->played().size(), before + 1);
    loop_.advanceBy(clip + 0.39);
    EXPECT_EQ(sink_->played().size(), before + 1);
    loop_.advanceBy(0.02);
    EXPECT_EQ(sink_->played().size(), before + std::min<size_t>(c.plays, 2));
    loop_.advanceBy(10);
    EXPECT_EQ(sink_->played().size(), before + c.plays);
  }
  EXPECT_EQ((*counts_)["tts.builtin"], 3);

  // A newer request ends the series.
  const size_t before = sink_->played().size();
  chain->speak("apple", LangCode::en, false, 5);
  chain->speak("Guten Tag", LangCode::de, false, 1);
  loop_.advanceBy(10);
  EXPECT_EQ(sink_->played().size(), before + 1);
}

TEST_F(PronouncerChainTest, BlankTextDoesNothingAtAll) {
  auto chain = makeChain();
  chain->speak("apple", LangCode::en, false, 1);
  const int stops = sink_->stops();
  chain->speak(" \n\t ", LangCode::en, false, 1);
  loop_.advanceBy(10);
  EXPECT_EQ(sink_->stops(), stops);
  EXPECT_EQ(sink_->played().size(), 1u);
  EXPECT_EQ((*counts_)["tts.play"], 1);
  EXPECT_TRUE(server_.received().empty());
}

TEST_F(PronouncerChainTest, AnUnplayableCacheFileIsDeletedAndTheVoiceSpeaks) {
  auto chain = makeChain();
  const auto file =
      PronouncerChain::cacheFile(folder_ / "cache", "mm:English_Trustworthy_Man:hello there");
  std::filesystem::create_directories(file.parent_path());
  test::TempFolder scratch;
  std::filesystem::copy_file(scratch.write("junk", "ID3 but nothing else"), file);
  platform::LogCapture logs;
  chain->speak("hello there", LangCode::en, false, 1);
  ASSERT_EQ(voice_->said.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(server_.received().empty());
  ASSERT_EQ(logs.messages().size(), 1u);
  EXPECT_TRUE(logs.messages()[0].starts_with("play failed: "));
}

TEST_F(PronouncerChainTest, TheCacheFolderIsPrivate) {
  auto chain = makeChain();
  const auto status = std::filesystem::status(folder_ / "cache");
  EXPECT_EQ(status.permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}

TEST(PronouncerChainNames, HeadwordsFollowTheirRules) {
  struct Case {
    const char* text;
    std::optional<std::string> headword;
  };
  const Case cases[] = {
      {"The Apple.", "apple"}, {"to be", "be"},      {"the", "the"},
      {"x-ray", "x-ray"},      {"it's", "it's"},     {"to  be", std::nullopt},
      {"café", std::nullopt},  {"3d", std::nullopt}, {"new york", std::nullopt},
      {" an owl?! ", "owl"},   {"a", "a"},           {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PronouncerChain::headword(c.text), c.headword);
  }
}

TEST(PronouncerChainNames, CacheFilesAreNamedByTheKeysDigestAlone) {
  EXPECT_EQ(PronouncerChain::cacheFile("/c", "rec:apple"),
            "/c/ab6b459e5f128f89fc9a5e202f1be2633350e162.mp3");
  // A key with path characters still names a file inside the folder.
  EXPECT_EQ(PronouncerChain::cacheFile("/c", "mm:v:../../etc/passwd").parent_path(), "/c");
}

TEST(PronouncerChainNames, RecordingAddressesFollowTheServersLayout) {
  struct Case {
    const char* file;
    std::vector<std::string> urls;
  };
  const Case cases[] = {
      {"En-us-apple.ogg",
       {"https://u/wikipedia/commons/transcoded/9/9a/En-us-apple.ogg/En-us-apple.ogg.mp3"}},
      {"Fr-où est?#.wav",
       {"https://u/wikipedia/commons/transcoded/9/9f/Fr-o%C3%B9_est%3F%23.wav/"
        "Fr-o%C3%B9_est%3F%23.wav.mp3",
        "https://u/wikipedia/commons/9/9f/Fr-o%C3%B9_est%3F%23.wav"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(PronouncerChain::recordingURLs("https://u", c.file), c.urls);
  }
}

TEST(WordAudioIndexFile, LinesSplitAtTheFirstTabAndTheLastLineWins) {
  const auto map = WordAudioIndex::parse(
      "apple\tEn-us-apple.ogg\n\nno tab here\npear\tA\tB.wav\napple\tLater.ogg\nfig\t");
  EXPECT_EQ(map, (WordAudioIndex::Map{{"apple", "Later.ogg"}, {"pear", "A\tB.wav"}, {"fig", ""}}));
}

}  // namespace
}  // namespace torvik
