#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace torvik::platform {

// A decoded sound: interleaved signed 16-bit samples at `sampleRate` frames per second.
struct AudioClip {
  int sampleRate = 0;
  int channels = 0;
  std::vector<int16_t> samples{};

  [[nodiscard]] int64_t frames() const {
    return channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0;
  }
  // Seconds the clip plays; 0 for an empty or malformed clip.
  [[nodiscard]] double duration() const {
    return sampleRate > 0 ? static_cast<double>(frames()) / sampleRate : 0.0;
  }

  friend bool operator==(const AudioClip&, const AudioClip&) = default;
};

// Decoding of downloaded, synthesised and shipped sound files through libsndfile (WAV, CAF with
// Apple Lossless, Ogg, FLAC, and MP3 through its mpg123 support).
namespace AudioDecoder {

// The longest sound decoded, in seconds, and the largest file read: a spoken word or sentence is
// far below both, and a bigger file is not speech worth holding in memory.
inline constexpr double kMaxSeconds = 600;
inline constexpr size_t kMaxFileBytes = 32u << 20;

// Whether `bytes` begin as a sound file does (RIFF/WAVE, CAF, Ogg, FLAC, an ID3 tag or an MPEG
// audio frame header). A cheap first test for bodies from the network, which may be an HTML
// error page sent with status 200; passing it does not mean the file decodes.
[[nodiscard]] bool hasAudioHeader(std::string_view bytes);

// The whole sound in `bytes`. None when libsndfile cannot read it, it holds no frames, more
// than 8 channels, a rate outside 1 Hz to 384 kHz, or is longer than kMaxSeconds. A truncated
// file decodes to the frames it holds. Pure; safe from any thread.
[[nodiscard]] std::optional<AudioClip> decode(std::string_view bytes);

// decode() of a file's contents; none also when the file cannot be read or is larger than
// kMaxFileBytes.
[[nodiscard]] std::optional<AudioClip> decodeFile(const std::filesystem::path& path);

}  // namespace AudioDecoder

}  // namespace torvik::platform
