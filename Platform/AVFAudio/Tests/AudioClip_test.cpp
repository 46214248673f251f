#include "AVFAudio/AudioClip.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "AVFAudio/Tests/AudioFiles.h"

namespace torvik::platform {
namespace {

using test::encodedTone;

TEST(AudioDecoder, DecodesEveryShippedAndDownloadedKindToItsFrames) {
  struct Case {
    const char* name;
    std::string bytes;
    int rate;
    int channels;
    int64_t frames;
    int64_t slack;  // MP3 frames carry the encoder's delay and padding
  };
  const Case cases[] = {
      {"wav", encodedTone(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, 8000), 16000, 1, 8000, 0},
      {"caf alac (the word pack's clips)",
       encodedTone(SF_FORMAT_CAF | SF_FORMAT_ALAC_16, 16000, 1, 5000), 16000, 1, 5000, 0},
      {"stereo wav", encodedTone(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 4410), 44100, 2, 4410,
       0},
      {"mp3", test::mp3Tone(22050, 22050), 22050, 1, 22050, 2500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty()) << "this libsndfile cannot write the format";
    EXPECT_TRUE(AudioDecoder::hasAudioHeader(c.bytes));
    auto clip = AudioDecoder::decode(c.bytes);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->sampleRate, c.rate);
    EXPECT_EQ(clip->channels, c.channels);
    EXPECT_NEAR(static_cast<double>(clip->frames()), static_cast<double>(c.frames),
                static_cast<double>(c.slack));
  }
}

TEST(AudioDecoder, RefusesWhatIsNotSoundAndKeepsWhatATruncatedFileHolds) {
  const std::string wav = test::wavTone(16000, 16000);
  const std::string html =
      "<!DOCTYPE html><html><body>rate limited</body></html>" + std::string(600, ' ');
  struct Case {
    const char* name;
    std::string bytes;
    bool header;
    bool decodes;
  };
  const Case cases[] = {
      {"empty", "", false, false},
      {"html error page", html, false, false},
      {"riff that is not wave", std::string("RIFF\x10\0\0\0AVI LIST", 16), false, false},
      {"header only", wav.substr(0, 44), true, false},
      {"truncated in the samples", wav.substr(0, 44 + 2000), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AudioDecoder::hasAudioHeader(c.bytes), c.header);
    EXPECT_EQ(AudioDecoder::decode(c.bytes).has_value(), c.decodes);
  }
  const auto truncated = AudioDecoder::decode(wav.substr(0, 44 + 2000));
  ASSERT_TRUE(truncated);
  EXPECT_EQ(truncated->frames(), 1000);
}

TEST(AudioDecoder, MpegFrameHeadersAreToldFromTextAndReservedValues) {
  struct Case {
    std::string bytes;
    bool audio;
  };
  const Case cases[] = {
      {"\xFF\xFB\x90\x64", true},   // MPEG-1 layer III, 128 kbit/s, 44.1 kHz
      {"\xFF\xF3\x40\xC4", true},   // MPEG-2 layer III
      {"\xFF\xFB\xF0\x64", false},  // bit rate index 15 is reserved
      {"\xFF\xFB\x9C\x64", false},  // sample rate index 3 is reserved
      {"\xFF\xE9\x90\x64", false},  // layer 0 is reserved
      {"ID3\x04", true},           {"OggS", true}, {"fLaC", true}, {"caff", true}, {"{\"e", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(AudioDecoder::hasAudioHeader(c.bytes), c.audio);
  }
}

TEST(AudioDecoder, AFileBeyondTheCapIsNotRead) {
  const auto path = std::filesystem::path(testing::TempDir()) / "huge-clip.wav";
  {
    std::ofstream out(path, std::ios::binary);
    const std::string wav = test::wavTone(16000, 1600);
    out << wav;
  }
  ASSERT_TRUE(AudioDecoder::decodeFile(path));
  // 100 MB, sparse: the reader must refuse it by its size, not read it into memory.
  std::filesystem::resize_file(path, 100u << 20);
  EXPECT_FALSE(AudioDecoder::decodeFile(path));
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace torvik::platform
