#include "AVFAudio/SpeechVoices.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include "AVFAudio/Testing/RecordingAudioSink.h"

namespace torvik::platform {
namespace {

// What the espeak-ng program itself says for `text`, decoded: the reference the library's
// samples are held to.
std::optional<AudioClip> espeakProgram(const std::string& voice, const std::string& text) {
  const std::string command = "espeak-ng --stdout -v " + voice + " '" + text + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) bytes.append(buffer, n);
  ::pclose(pipe);
  return AudioDecoder::decode(bytes);
}

TEST(EspeakVoice, SynthesisesWhatTheEspeakProgramSaysInTheChosenVoice) {
  struct Case {
    const char* locale;
    const char* text;
  };
  const Case cases[] = {{"en-US", "hello world"}, {"zh-CN", "你好"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    const auto voices = EspeakVoice::voicesFor(c.locale);
    auto clip = EspeakVoice::synthesize(c.text, voices);
    ASSERT_TRUE(clip);
    auto reference = espeakProgram(voices.front(), c.text);
    ASSERT_TRUE(reference);
    EXPECT_EQ(clip->sampleRate, reference->sampleRate);
    EXPECT_EQ(clip->channels, 1);
    EXPECT_NEAR(static_cast<double>(clip->frames()), static_cast<double>(reference->frames()),
                0.02 * reference->sampleRate);
    EXPECT_GT(clip->duration(), 0.3);
  }
}

TEST(EspeakVoice, RepeatsAreSeparatedByFourTenthsOfASecondOfSilence) {
  const auto voices = EspeakVoice::voicesFor("en-US");
  auto once = EspeakVoice::synthesize("apple", voices, 1);
  auto thrice = EspeakVoice::synthesize("apple", voices, 3);
  ASSERT_TRUE(once && thrice);
  const int64_t gap = static_cast<int64_t>(0.4 * once->sampleRate);
  // espeak-ng's own output varies by a few frames between calls, so the repeated piece's length
  // is read from the repeats themselves and only compared with the single call's.
  ASSERT_EQ((thrice->frames() - 2 * gap) % 3, 0);
  const int64_t piece = (thrice->frames() - 2 * gap) / 3;
  EXPECT_NEAR(static_cast<double>(piece), static_cast<double>(once->frames()),
              0.02 * once->sampleRate);
  for (int64_t i = 0; i < gap; ++i) {
    ASSERT_EQ(thrice->samples[piece + i], 0);
    ASSERT_EQ(thrice->samples[2 * piece + gap + i], 0);
  }
  // Each repeat is the one synthesis again.
  EXPECT_TRUE(std::equal(thrice->samples.begin(), thrice->samples.begin() + piece,
                         thrice->samples.begin() + 2 * (piece + gap)));
}

TEST(EspeakVoice, PlaysTheSynthesisedSamplesIntoTheSink) {
  auto sink = std::make_shared<RecordingAudioSink>();
  {
    EspeakVoice voice(sink, Logger("tts"));
    voice.speak("good morning", "en-US", 2);
  }  // the voice's queue finishes its work before it goes
  const auto played = sink->played();
  ASSERT_EQ(played.size(), 1u);
  auto expected = EspeakVoice::synthesize("good morning", EspeakVoice::voicesFor("en-US"), 2);
  ASSERT_TRUE(expected);
  EXPECT_EQ(played.front()->sampleRate, expected->sampleRate);
  // espeak-ng's output varies by a few milliseconds between calls.
  EXPECT_NEAR(static_cast<double>(played.front()->frames()),
              static_cast<double>(expected->frames()), 0.02 * expected->sampleRate);
  EXPECT_GE(sink->stops(), 1);  // what played before was ended first
}

TEST(EspeakVoice, VoicesFollowTheLanguageTag) {
  struct Case {
    const char* locale;
    std::vector<std::string> voices;
  };
  const Case cases[] = {
      {"zh-CN", {"cmn"}},   {"zh-TW", {"cmn"}},         {"zh-HK", {"yue", "cmn"}},
      {"en-US", {"en-us"}}, {"fr-FR", {"fr-fr", "fr"}}, {"ja-JP", {"ja-jp", "ja"}},
      {"de", {"de"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(EspeakVoice::voicesFor(c.locale), c.voices);
  }
  EXPECT_FALSE(EspeakVoice::synthesize("hello", {"no-such-voice"}));
  EXPECT_FALSE(EspeakVoice::synthesize("", {"en-us"}));
}

}  // namespace
}  // namespace torvik::platform
