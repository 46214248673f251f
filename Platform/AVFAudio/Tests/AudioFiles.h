#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AVFAudio/AudioClip.h"

namespace torvik::test {

// A tone of `frames` frames at `rate` in the libsndfile format `format`, as file bytes; empty
// when this libsndfile cannot write that format.
inline std::string encodedTone(int format, int rate, int channels, int frames) {
  const auto path = std::filesystem::path(::testing::TempDir()) /
                    ("tone-" + std::to_string(::getpid()) + "-" + std::to_string(format));
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!out) return {};
  std::vector<short> samples(static_cast<size_t>(frames * channels));
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<short>(8000 * std::sin(static_cast<double>(i / channels) * 0.05));
  }
  sf_writef_short(out, samples.data(), frames);
  sf_close(out);
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  return bytes;
}

inline std::string wavTone(int rate, int frames) {
  return encodedTone(SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 1, frames);
}
inline std::string mp3Tone(int rate, int frames) {
  return encodedTone(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, rate, 1, frames);
}

}  // namespace torvik::test
