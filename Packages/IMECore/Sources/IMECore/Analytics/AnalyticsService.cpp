#include "IMECore/Analytics/AnalyticsService.h"

#include <uuid/uuid.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <utility>

#include "Foundation/AtomicFile.h"
#include "Foundation/Clock.h"
#include "Foundation/Logger.h"
#include "Foundation/RegularFile.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

namespace fs = std::filesystem;
using platform::Private;

// A store file larger than this is not one this service wrote (300 samples and 60 days of
// counters take well under a megabyte).
constexpr uint64_t kMaxStoreBytes = 16 << 20;
// Bytes a kept sample text may spend per allowed character: generous for emoji sequences, but a
// cluster of thousands of combining marks is not a character anyone typed as one.
constexpr size_t kMaxBytesPerCharacter = 32;
constexpr int kMaxAsideNames = 1000;

const platform::Logger& logger() {
  static const platform::Logger log("analytics");
  return log;
}

int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? INT64_MAX : sum;
}

// Text that a sample may keep: valid UTF-8 of 1 to `limit` characters.
bool fitsSample(std::string_view text, int64_t limit) {
  if (text.empty() || text.size() > static_cast<size_t>(limit) * kMaxBytesPerCharacter)
    return false;
  if (!text::isValidUtf8(text)) return false;
  return text::characterCount(text) <= static_cast<size_t>(limit);
}

}  // namespace

AnalyticsService::AnalyticsService(Options options)
    : clock_(options.clock ? std::move(options.clock) : platform::Clock::system()),
      calendar_(options.calendar ? std::move(options.calendar) : Calendar(&localCalendarDay)),
      http_(options.http ? options.http : &platform::HttpClient::shared()),
      lifeline_(std::make_shared<Lifeline>()),
      queue_(options.queue ? std::move(options.queue)
                           : platform::DispatchQueue::makeSerial(
                                 std::string(kQueueLabel), platform::QualityOfService::utility)) {
  lifeline_->service = this;
}

AnalyticsService::AnalyticsService() : AnalyticsService(Options{}) {}

AnalyticsService::~AnalyticsService() {
  {
    std::lock_guard lock(lifeline_->mutex);
    lifeline_->service = nullptr;
  }
  timer_.cancel();
  request_.cancel();
}

double AnalyticsService::now() const { return clock_->now(); }

// ---- Entry points ------------------------------------------------------------------------------

void AnalyticsService::start(Config config) {
  queue_->sync([this, config = std::move(config)]() mutable {
    config_ = std::move(config);
    loadStore();
    enabled_ = config_->isEnabled ? config_->isEnabled() : true;
    enabledCheckedAt_ = now();
    announcedLexiconBuild_ = 0;
    started_.store(true, std::memory_order_release);
    prune();
    timer_.cancel();
    timer_ = queue_->scheduleRepeating(kFirstUpload, kTimerInterval,
                                       [this] { flushLocked(/*force=*/false); });
  });
}

void AnalyticsService::count(std::string_view name, int64_t amount) {
  if (amount <= 0 || !started() || name.empty() || !text::isValidUtf8(name)) return;
  queue_->async([this, counters = Counters{{std::string(name), amount}}] { add(counters); });
}

void AnalyticsService::count(const Counters& counters) {
  if (!started() || counters.empty()) return;
  Counters valid;
  for (const auto& [name, amount] : counters) {
    if (amount > 0 && !name.empty() && text::isValidUtf8(name)) valid.emplace(name, amount);
  }
  if (valid.empty()) return;
  queue_->async([this, valid = std::move(valid)] { add(valid); });
}

void AnalyticsService::noteText(std::string_view text) {
  if (!started() || text.empty()) return;
  const auto chars = static_cast<int64_t>(text::characterCount(text));
  int64_t zh = 0;
  for (const char32_t c : text::scalars(text)) zh += text::isHanScalar(c) ? 1 : 0;
  queue_->async([this, chars, zh] {
    if (!isOn()) return;
    const double at = now();
    refreshDay(at);
    Counters counters{{"type.chars", chars}};
    if (zh > 0) counters["type.zh"] = zh;
    const auto hour =
        std::clamp<int64_t>(static_cast<int64_t>(std::floor((at - dayStart_) / 3600)), 0, 23);
    char bucket[16];
    std::snprintf(bucket, sizeof bucket, "hour.%02d", static_cast<int>(hour));
    counters[bucket] = saturatingAdd(counters[bucket], chars);
    const auto minute = static_cast<int64_t>(at) / 60;
    if (minute != lastTypingMinute_) {
      lastTypingMinute_ = minute;
      counters["type.minutes"] = 1;
    }
    add(counters);
  });
}

void AnalyticsService::noteMiss(const MissSample& sample) {
  if (!started()) return;
  if (!fitsSample(sample.code, kMaxCodeCharacters) ||
      !fitsSample(sample.top, kMaxSampleTextCharacters) ||
      !fitsSample(sample.want, kMaxSampleTextCharacters) || sample.want == sample.top ||
      !text::isValidUtf8(sample.layout)) {
    return;
  }
  Sample kept{.code = text::lowercased(sample.code),
              .top = sample.top,
              .full = sample.topFull,
              .want = sample.want,
              .layout = sample.layout,
              .pick = sample.pick,
              .seg = sample.segmented,
              .ctx = sample.hadContext};
  queue_->async([this, kept = std::move(kept)]() mutable {
    if (!isOn() || store_.samplesOff.value_or(false)) return;
    auto& samples = store_.samples;
    if (samples && samples->size() >= kMaxSamples) return;
    const double at = now();
    refreshDay(at);
    kept.id = makeID();
    kept.t = static_cast<int64_t>(at);
    kept.day = dayString_;
    if (!samples) samples.emplace();
    samples->push_back(std::move(kept));
    scheduleSave();
  });
}

void AnalyticsService::save() {
  if (!started()) return;
  queue_->async([this] { saveLocked(); });
}

void AnalyticsService::waitForQueuedWork() {
  queue_->sync([] {});
}

AnalyticsService::Store AnalyticsService::snapshot() {
  Store copy;
  queue_->sync([this, &copy] { copy = store_; });
  return copy;
}

// ---- On the queue ------------------------------------------------------------------------------

bool AnalyticsService::isOn() {
  const double at = now();
  if (at - enabledCheckedAt_ > kSwitchRereadInterval && config_) {
    enabledCheckedAt_ = at;
    enabled_ = config_->isEnabled ? config_->isEnabled() : true;
  }
  return enabled_;
}

void AnalyticsService::refreshDay(double at) {
  if (dayStart_ <= at && at < dayStart_ + 86400 && !dayString_.empty()) return;
  dayStart_ = calendar_(at).start;
  dayString_ = dayString(at, calendar_);
}

void AnalyticsService::add(const Counters& counters) {
  if (!isOn()) return;
  refreshDay(now());
  auto& bucket = store_.days[dayString_];
  for (const auto& [name, amount] : counters) {
    if (amount < 1) continue;
    auto& total = bucket[name];
    total = saturatingAdd(total, amount);
  }
  scheduleSave();
}

void AnalyticsService::prune() {
  const std::string cutoff = dayString(now() - double(kKeptDays) * 86400, calendar_);
  std::erase_if(store_.days, [&](const auto& entry) { return entry.first < cutoff; });
  std::erase_if(store_.batches, [&](const Batch& batch) { return batch.day < cutoff; });
  if (store_.samples) {
    std::erase_if(*store_.samples, [&](const Sample& sample) { return sample.day < cutoff; });
  }
}

void AnalyticsService::scheduleSave() {
  if (saveScheduled_) return;
  saveScheduled_ = true;
  queue_->asyncAfter(kSaveDelay, [this] { saveLocked(); });
}

void AnalyticsService::saveLocked() {
  saveScheduled_ = false;
  if (!config_ || config_->storeURL.empty() || writeRefused_) return;
  const auto bytes = store_.encoded();
  if (!bytes) return;
  // A store file kept elsewhere and linked in stays linked. A failed write leaves the data in
  // memory; the next save tries again.
  if (auto written =
          platform::AtomicFile::writeAtomically(config_->storeURL, *bytes, {.followSymlink = true});
      !written) {
    logger().error("cannot save the statistics: {}", Private(written.error().message));
  }
}

void AnalyticsService::loadStore() {
  store_ = Store{};
  writeRefused_ = false;
  const fs::path& path = config_->storeURL;
  if (path.empty()) return;
  const auto bytes = platform::RegularFile::read(path, {.maxBytes = kMaxStoreBytes});
  if (!bytes) {
    if (bytes.error().missing()) return;
    if (!bytes.error().notAFile()) {
      // The counts may be fine, only out of reach for now (permissions, a link loop, an I/O
      // error): the file keeps its name, and this process must not write over it.
      writeRefused_ = true;
      logger().error("cannot read the statistics file {} ({}); counting in memory only",
                     Private(path), platform::Public(bytes.error().reason));
      return;
    }
    setAside(bytes.error().reason);
    return;
  }
  if (auto decoded = Store::decode(*bytes)) {
    store_ = std::move(*decoded);
    // Another writer's samples keep no more of the user's text than this service's would.
    if (store_.samples) {
      std::erase_if(*store_.samples, [](const Sample& sample) {
        return !fitsSample(sample.code, kMaxCodeCharacters) ||
               !fitsSample(sample.top, kMaxSampleTextCharacters) ||
               !fitsSample(sample.want, kMaxSampleTextCharacters);
      });
    }
    return;
  }
  setAside("not a statistics store");
}

void AnalyticsService::setAside(const std::string& reason) {
  // Kept for a person to look at, never overwritten: the counts start again beside it.
  const fs::path& path = config_->storeURL;
  fs::path aside = fs::path(path).concat(".damaged");
  for (int attempt = 2; attempt <= kMaxAsideNames; ++attempt) {
    auto moved = platform::AtomicFile::moveAside(path, aside);
    if (moved) {
      logger().error("the statistics file {} could not be read ({}) and was moved to {}",
                     Private(path), platform::Public(reason), Private(aside));
      return;
    }
    if (moved.error().code != EEXIST) break;
    aside = fs::path(path).concat(".damaged-" + std::to_string(attempt));
  }
  writeRefused_ = true;
  logger().error("the statistics file {} could not be read ({}) nor moved aside; it is left alone",
                 Private(path), platform::Public(reason));
}

// ---- Static helpers ----------------------------------------------------------------------------

std::string AnalyticsService::dayString(double moment, const Calendar& calendar) {
  const CalendarDay day = calendar(moment);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day);
  return text;
}

AnalyticsService::CalendarDay AnalyticsService::localCalendarDay(double moment) {
  const auto seconds = static_cast<std::time_t>(std::isfinite(moment) ? std::floor(moment) : 0.0);
  std::tm local{};
  if (!platform::currentLocalTime(seconds, local)) return CalendarDay{};
  std::tm midnight = local;
  midnight.tm_hour = 0;
  midnight.tm_min = 0;
  midnight.tm_sec = 0;
  midnight.tm_isdst = -1;  // the offset in force at midnight, which a change of time may differ
  const std::time_t start = std::mktime(&midnight);
  return CalendarDay{
      .start = start == -1 ? static_cast<double>(seconds) : static_cast<double>(start),
      .year = local.tm_year + 1900,
      .month = local.tm_mon + 1,
      .day = local.tm_mday};
}

std::string AnalyticsService::deviceID(platform::SettingsStore& defaults) {
  if (auto stored = defaults.string(kDeviceIDKey); stored && !stored->empty()) return *stored;
  std::string made = makeID();
  static_cast<void>(defaults.setString(kDeviceIDKey, made));
  return made;
}

std::string AnalyticsService::makeID() {
  uuid_t bytes;
  ::uuid_generate_random(bytes);
  char text[37];
  ::uuid_unparse_lower(bytes, text);
  return text;
}

}  // namespace torvik
