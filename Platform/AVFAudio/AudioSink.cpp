#include "AVFAudio/AudioSink.h"

#include <pthread.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <condition_variable>
#include <thread>

namespace torvik::platform {
namespace {

constexpr const char* kClientName = "TorvikIME";

struct Format {
  int rate = 0;
  int channels = 0;
  friend bool operator==(const Format&, const Format&) = default;
};

// A playback stream with a short server-side buffer (about 80 ms), so that a flush after stop()
// leaves little to hear and each write paces the thread to the sound.
pa_simple* openStream(Format format, int* error) {
  pa_sample_spec sampleFormat{};
  sampleFormat.format = PA_SAMPLE_S16LE;
  sampleFormat.rate = static_cast<uint32_t>(format.rate);
  sampleFormat.channels = static_cast<uint8_t>(format.channels);
  const auto bytesPerSecond = static_cast<uint32_t>(format.rate * format.channels * 2);
  pa_buffer_attr attributes{};
  attributes.maxlength = static_cast<uint32_t>(-1);
  attributes.tlength = bytesPerSecond / 12;
  attributes.prebuf = static_cast<uint32_t>(-1);
  attributes.minreq = static_cast<uint32_t>(-1);
  attributes.fragsize = static_cast<uint32_t>(-1);
  return pa_simple_new(nullptr, kClientName, PA_STREAM_PLAYBACK, nullptr, "speech", &sampleFormat,
                       nullptr, &attributes, error);
}

}  // namespace

struct PulseAudioSink::Worker {
  explicit Worker(Logger logger) : log(std::move(logger)) {}

  Logger log;
  std::mutex mutex;
  std::condition_variable changed;
  std::shared_ptr<const AudioClip> next;  // handed over by play(), taken by the thread
  uint64_t generation = 0;                // grows with every play() and stop()
  bool ending = false;
  std::thread thread;

  // Only the thread touches the stream.
  pa_simple* stream = nullptr;
  Format format{};

  void run() {
    pthread_setname_np(pthread_self(), "torvik.audio");
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return ending || next; });
      if (ending) break;
      auto clip = std::move(next);
      const uint64_t mine = generation;
      lock.unlock();
      playClip(*clip, mine);
      lock.lock();
    }
    lock.unlock();
    if (stream) pa_simple_free(stream);
  }

  [[nodiscard]] bool superseded(uint64_t mine) {
    std::lock_guard lock(mutex);
    return ending || generation != mine;
  }

  void playClip(const AudioClip& clip, uint64_t mine) {
    const Format wanted{clip.sampleRate, clip.channels};
    int error = 0;
    if (!stream || format != wanted) {
      if (stream) pa_simple_free(stream);
      stream = openStream(wanted, &error);
      format = wanted;
      if (!stream) {
        log.error("sound server refused a stream: {}", Public(pa_strerror(error)));
        return;
      }
    }
    // Blocks of 20 ms: a superseded clip is left within one block.
    const size_t block = static_cast<size_t>(std::max(1, clip.sampleRate / 50) * clip.channels);
    for (size_t at = 0; at < clip.samples.size(); at += block) {
      if (superseded(mine)) {
        pa_simple_flush(stream, &error);
        return;
      }
      const size_t count = std::min(block, clip.samples.size() - at);
      if (pa_simple_write(stream, clip.samples.data() + at, count * sizeof(int16_t), &error) < 0) {
        log.error("sound server write failed: {}", Public(pa_strerror(error)));
        pa_simple_free(stream);
        stream = nullptr;
        return;
      }
    }
  }
};

std::unique_ptr<PulseAudioSink> PulseAudioSink::open(const Logger& log) {
  int error = 0;
  pa_simple* probe = openStream({22050, 1}, &error);
  if (!probe) return nullptr;
  auto worker = std::make_shared<Worker>(log);
  worker->stream = probe;
  worker->format = {22050, 1};
  worker->thread = std::thread([raw = worker.get()] { raw->run(); });
  return std::unique_ptr<PulseAudioSink>(new PulseAudioSink(std::move(worker)));
}

PulseAudioSink::~PulseAudioSink() {
  {
    std::lock_guard lock(worker_->mutex);
    worker_->ending = true;
    ++worker_->generation;
  }
  worker_->changed.notify_all();
  if (worker_->thread.joinable()) worker_->thread.join();
}

bool PulseAudioSink::play(std::shared_ptr<const AudioClip> clip) {
  if (!clip || clip->samples.empty() || clip->sampleRate <= 0 || clip->channels <= 0) return false;
  {
    std::lock_guard lock(worker_->mutex);
    worker_->next = std::move(clip);
    ++worker_->generation;
  }
  worker_->changed.notify_all();
  return true;
}

void PulseAudioSink::stop() {
  {
    std::lock_guard lock(worker_->mutex);
    worker_->next.reset();
    ++worker_->generation;
  }
  worker_->changed.notify_all();
}

bool NullAudioSink::play(std::shared_ptr<const AudioClip> clip) {
  if (!clip || clip->samples.empty()) return false;
  std::call_once(logged_, [&] { log_.info("no sound server answers: sounds are not played"); });
  return true;
}

std::shared_ptr<AudioSink> AudioSink::openDefault(const Logger& log) {
  if (auto pulse = PulseAudioSink::open(log)) return pulse;
  return std::make_shared<NullAudioSink>(log);
}

}  // namespace torvik::platform
