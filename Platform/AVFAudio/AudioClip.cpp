#include "AVFAudio/AudioClip.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

#include "Foundation/RegularFile.h"

namespace torvik::platform::AudioDecoder {
namespace {

// libsndfile reads through these callbacks from a byte range in memory.
struct MemoryFile {
  std::string_view bytes;
  sf_count_t position = 0;
};

sf_count_t memoryLength(void* user) {
  return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}

sf_count_t memorySeek(sf_count_t offset, int whence, void* user) {
  auto& file = *static_cast<MemoryFile*>(user);
  const auto size = static_cast<sf_count_t>(file.bytes.size());
  sf_count_t target = offset;
  if (whence == SEEK_CUR) target = file.position + offset;
  if (whence == SEEK_END) target = size + offset;
  if (target < 0 || target > size) return -1;
  file.position = target;
  return file.position;
}

sf_count_t memoryRead(void* destination, sf_count_t count, void* user) {
  auto& file = *static_cast<MemoryFile*>(user);
  const auto size = static_cast<sf_count_t>(file.bytes.size());
  const sf_count_t n =
      std::clamp<sf_count_t>(size - file.position, 0, std::max<sf_count_t>(count, 0));
  if (n > 0) std::memcpy(destination, file.bytes.data() + file.position, static_cast<size_t>(n));
  file.position += n;
  return n;
}

sf_count_t memoryWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t memoryTell(void* user) { return static_cast<MemoryFile*>(user)->position; }

bool startsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool hasAudioHeader(std::string_view bytes) {
  if (bytes.size() < 4) return false;
  if (startsWith(bytes, "RIFF")) return bytes.size() >= 12 && bytes.substr(8, 4) == "WAVE";
  if (startsWith(bytes, "caff") || startsWith(bytes, "OggS") || startsWith(bytes, "fLaC") ||
      startsWith(bytes, "ID3")) {
    return true;
  }
  // An MPEG audio frame: eleven set sync bits, then a version, layer, bit rate and sample rate
  // that are not the reserved values.
  const auto b1 = static_cast<unsigned char>(bytes[1]);
  const auto b2 = static_cast<unsigned char>(bytes[2]);
  const bool sync = static_cast<unsigned char>(bytes[0]) == 0xFF && (b1 & 0xE0) == 0xE0;
  const bool version = ((b1 >> 3) & 0x3) != 0x1;
  const bool layer = ((b1 >> 1) & 0x3) != 0x0;
  const bool bitRate = (b2 >> 4) != 0xF;
  const bool sampleRate = ((b2 >> 2) & 0x3) != 0x3;
  return sync && version && layer && bitRate && sampleRate;
}

std::optional<AudioClip> decode(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  MemoryFile file{bytes};
  SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
  SF_INFO info{};
  SNDFILE* handle = sf_open_virtual(&io, SFM_READ, &info, &file);
  if (handle == nullptr) return std::nullopt;
  struct Closer {
    SNDFILE* handle;
    ~Closer() { sf_close(handle); }
  } closer{handle};

  if (info.channels < 1 || info.channels > 8 || info.samplerate < 1 || info.samplerate > 384000) {
    return std::nullopt;
  }
  const auto maxFrames = static_cast<sf_count_t>(kMaxSeconds * info.samplerate);
  // The header's frame count is only a claim (and unknown for MP3): read in blocks, up to the cap.
  AudioClip clip{.sampleRate = info.samplerate, .channels = info.channels};
  constexpr sf_count_t kBlockFrames = 4096;
  std::vector<int16_t> block(static_cast<size_t>(kBlockFrames * info.channels));
  for (;;) {
    const sf_count_t got = sf_readf_short(handle, block.data(), kBlockFrames);
    if (got <= 0) break;
    clip.samples.insert(clip.samples.end(), block.begin(), block.begin() + got * info.channels);
    if (clip.frames() > maxFrames) return std::nullopt;
  }
  if (clip.samples.empty()) return std::nullopt;
  return clip;
}

std::optional<AudioClip> decodeFile(const std::filesystem::path& path) {
  auto bytes = RegularFile::read(path, {.maxBytes = kMaxFileBytes});
  if (!bytes) return std::nullopt;
  return decode(*bytes);
}

}  // namespace torvik::platform::AudioDecoder
