#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Clock.h"
#include "Foundation/Dispatch.h"
#include "Foundation/Http.h"
#include "Foundation/SettingsStore.h"
#include "IMECore/AI/UsageCounters.h"
#include "IMECore/Analytics/Analytics.h"

namespace torvik {

// The usage statistics of the program: named event counters summed per local calendar day, and
// miss samples (commits whose first candidate was not the text the user took). Counters and
// samples live in memory and in the store file ("analytics.json" in the support folder), written
// whole and atomically at most once per 5-s burst of changes. The program installs one instance
// as Analytics::shared() and hands it to the AI clients as their UsageCounters, so every event
// is counted through one road. Nothing is recorded before start() has run, or while the user's
// switch answers false (it is read again at most every 10 s).
//
// The store never holds typed text beyond a miss sample's bounded fields (code at most 64
// characters, top and want at most 24); committed text is only measured.
//
// The store file is read without waiting on what is not a regular file (a FIFO or device put in
// its place). One that cannot be decoded, or something at its place that no store file could be
// (a folder, FIFO or device, a file past 16 MiB), is moved aside ("analytics.json.damaged", then
// "….damaged-2", …) and counting starts from the empty store. A file that is only out of reach
// (no read permission, a link loop, an I/O error), or one that cannot be moved aside, keeps its
// name: this process then counts in memory and never writes over it. A store file that is a
// symbolic link stays one: saves replace the file it names.
//
// Uploads: a timer (20 s after start, then every 300 s), flush() and a backlog send the kept day
// counters (as batches of one day each, at most 20 a request) and miss samples (at most 100) to
// "<endpoint>/v1/collect". Data leaves the store only when the service has confirmed it, by id,
// so counts made while a request is in flight are never lost; a failed attempt keeps everything
// and doubles the wait before the next unforced one (60 s up to 1800 s). The endpoint must be an
// https address (plain http only to a loopback host).
//
// Threads: every entry point may be called from any thread and returns at once; the work runs on
// the statistics queue, in the order of the calls. All state but the started flag lives on that
// queue. start(), snapshot() and waitForQueuedWork() wait for the queue and must not be called
// from it. The configuration's callbacks are called on the queue.
class AnalyticsService final : public Analytics, public UsageCounters {
 public:
  using Counters = Analytics::Counters;

  // What the embedding program hands to start(). The callbacks may be null: a null `isEnabled`
  // answers true; the others are for the upload.
  struct Config {
    std::string platform{};            // platform word sent with uploads
    std::string component{};           // component word sent with uploads
    std::string appVersion{};          // marketing version of the program
    std::string build{};               // build number of the program
    std::string osVersion{};           // operating-system version
    std::string model{};               // hardware model identifier
    std::filesystem::path storeURL{};  // the store file; empty: nothing is read or written
    std::function<std::string()> deviceID{};
    std::function<std::optional<std::string>()> previousDeviceID{};
    std::function<bool()> canUpload{};
    std::function<bool()> isEnabled{};  // the user's statistics switch
    std::function<std::optional<std::string>()> endpoint{};
    std::function<std::map<std::string, std::string>()> props{};
    std::function<int64_t()> installedLexiconVersion{};
    std::function<bool()> isLexiconAutoEnabled{};
    std::function<void(int64_t build)> onLexiconAvailable{};
  };

  // One day's counters queued for upload.
  struct Batch {
    std::string id;   // random lower-case UUID
    std::string day;  // day string
    Counters counters;

    friend bool operator==(const Batch&, const Batch&) = default;
  };

  // One miss sample, as kept and uploaded.
  struct Sample {
    std::string id{};           // random lower-case UUID
    int64_t t = 0;              // whole seconds since 1970 when recorded
    std::string day{};          // day string when recorded
    std::string code{};         // the raw input, lower case, 1 to 64 characters
    std::string top{};          // the first candidate then, 1 to 24 characters
    bool full = false;          // that candidate covered the whole input
    std::string want{};         // the committed text, 1 to 24 characters
    std::string layout{};       // layout name
    int64_t pick = 1;           // 1 + the first pick position that was not 0
    bool seg = false;           // committed in two or more picks
    std::optional<bool> ctx{};  // the engine had a left context

    friend bool operator==(const Sample&, const Sample&) = default;
  };

  // The whole content of the store file (format: AnalyticsStore.md).
  struct Store {
    std::map<std::string, Counters, std::less<>> days;  // day string → counters not yet batched
    std::vector<Batch> batches;                         // in the order they were made
    std::optional<int64_t> interval;                    // upload interval announced, seconds
    std::optional<double> lastUpload;                   // seconds since 1970
    std::optional<std::vector<Sample>> samples;
    std::optional<bool> samplesOff;

    // Compact JSON; absent optionals are left out. None only when a text is not valid UTF-8
    // (the entry points keep such texts out) or a time is not finite.
    [[nodiscard]] std::optional<std::string> encoded() const;
    // The store in `json`; none when it is not a JSON object, lacks "days" or "batches", holds an
    // incomplete batch or sample, or a member of the wrong type. Unknown members are ignored.
    [[nodiscard]] static std::optional<Store> decode(std::string_view json);

    friend bool operator==(const Store&, const Store&) = default;
  };

  // A local calendar day: the moment it begins and its date.
  struct CalendarDay {
    double start = 0;  // seconds since 1970
    int year = 1970;
    int month = 1;
    int day = 1;
  };
  // The calendar day that holds a moment (seconds since 1970).
  using Calendar = std::function<CalendarDay(double moment)>;

  struct Options {
    // Wall clock; null: the system clock.
    std::shared_ptr<const platform::Clock> clock = nullptr;
    // The statistics queue (handed over); null: a serial queue of its own, utility class.
    std::unique_ptr<platform::DispatchQueue> queue = nullptr;
    // Null: the user's time zone (localCalendarDay).
    Calendar calendar = nullptr;
    // The uploads' client; borrowed, must outlive the service. Null: the shared client.
    platform::HttpClient* http = nullptr;
  };

  // What a reply of the statistics service asks for; read by readReply().
  struct Reply {
    std::optional<bool> samples{};      // false: no more samples, drop the kept ones
    std::optional<int64_t> interval{};  // seconds between uploads, 60 to 86400
    std::optional<int64_t> lexicon{};   // newest word-pack build, 1 to 99999999999999

    friend bool operator==(const Reply&, const Reply&) = default;
  };

  static constexpr std::string_view kEnabledKey = "analyticsEnabled";
  static constexpr std::string_view kEndpointKey = "analyticsEndpoint";
  static constexpr std::string_view kDeviceIDKey = "analyticsDeviceID";
  static constexpr std::string_view kStoreFileName = "analytics.json";
  static constexpr std::string_view kQueueLabel = "com.brovant.zefra.analytics";
  static constexpr size_t kMaxSamples = 300;
  static constexpr int64_t kMaxCodeCharacters = 64;
  static constexpr int64_t kMaxSampleTextCharacters = 24;
  static constexpr double kSaveDelay = 5.0;
  static constexpr double kSwitchRereadInterval = 10.0;
  static constexpr int64_t kKeptDays = 60;
  static constexpr std::string_view kCollectPath = "/v1/collect";
  static constexpr double kFirstUpload = 20;
  static constexpr double kTimerInterval = 300;
  static constexpr double kFirstRetry = 60;
  static constexpr double kLongestRetry = 1800;
  static constexpr double kRequestTimeout = 15;
  static constexpr size_t kBatchesPerRequest = 20;
  static constexpr size_t kSamplesPerRequest = 100;
  // From this many queued batches on, the day counters wait until the backlog has shrunk.
  static constexpr size_t kBacklogBatches = 40;

  AnalyticsService();
  explicit AnalyticsService(Options options);
  // Waits for the work already due on the queue; a save still waiting out its delay is dropped
  // (save() and waitForQueuedWork() first keep it).
  ~AnalyticsService() override;

  // Reads the store file, reads the switch, marks the service started and prunes, synchronously
  // on the queue. Once per process: a second call re-reads the file.
  void start(Config config);

  // Adds `amount` (above 0) to the counter `name` of the current day. Names that are empty or not
  // UTF-8 are ignored.
  void count(std::string_view name, int64_t amount) override;
  // Adds every amount above 0 of `counters` in one step; nothing for an empty map.
  void count(const Counters& counters) override;
  // Counts committed text: "type.chars" (characters), "type.zh" (scalars U+3400…U+9FFF),
  // "hour.HH" (characters, by the local hour) and "type.minutes" (1 per new minute of typing).
  // The text is measured on the caller's thread and not kept.
  void noteText(std::string_view text) override;
  // Keeps the sample when its code has 1 to 64 characters and top and want 1 to 24 characters
  // and differ (each valid UTF-8 and at most 32 bytes per allowed character); the code is kept in
  // lower case. At most 300 are kept, and none while the service has switched samples off.
  void noteMiss(const MissSample& sample) override;
  // Queues a write of the store file now (after the work already queued).
  void save();
  // Queues one upload attempt; `force` skips the interval and the back-off.
  void flush(bool force) override;

  // Returns once the work queued so far has run, a save queued by save() included (a debounced
  // save still waiting is not). For the end of the process and for tests.
  void waitForQueuedWork();
  // A copy of the store as the queue holds it, after the work queued so far.
  [[nodiscard]] Store snapshot();
  [[nodiscard]] bool started() const { return started_.load(std::memory_order_acquire); }
  // Whether an upload request is in flight, after the work queued so far.
  [[nodiscard]] bool isUploading();

  // "%04d-%02d-%02d" of the calendar day that holds `moment`; ordering these texts orders dates.
  [[nodiscard]] static std::string dayString(double moment, const Calendar& calendar);
  // The day in the user's time zone (localtime_r), beginning at its local midnight.
  [[nodiscard]] static CalendarDay localCalendarDay(double moment);
  // The random identifier stored under "analyticsDeviceID" in `defaults`; made (a lower-case
  // UUID) and stored when missing or empty. Blocking (it may write the settings file).
  [[nodiscard]] static std::string deviceID(platform::SettingsStore& defaults);
  // A new random (version 4) UUID in lower-case text form.
  [[nodiscard]] static std::string makeID();

  // The service's built-in base address, used when the configuration gives none; empty (no
  // uploads) until the program sets it. Any thread.
  [[nodiscard]] static std::string defaultEndpoint();
  static void setDefaultEndpoint(std::string endpoint);
  // The application key every upload carries; configuration of the installation.
  [[nodiscard]] static std::string appKey();
  static void setAppKey(std::string key);
  // "<base>/v1/collect" for a configured (else the default) base address trimmed of white space
  // and trailing slashes; none when that is empty or not an accepted service address.
  [[nodiscard]] static std::optional<std::string> collectURL(std::optional<std::string> configured);
  // A reply of the statistics service: none unless the status is 200 and the body a non-empty
  // JSON object whose "ok" is true; values out of range or of another kind are left out.
  [[nodiscard]] static std::optional<Reply> readReply(int64_t status, std::string_view body);

 private:
  // Queue-only operations.
  [[nodiscard]] double now() const;
  [[nodiscard]] bool isOn();
  void refreshDay(double now);
  void add(const Counters& counters);
  void prune();
  void scheduleSave();
  void saveLocked();
  void loadStore();
  // Moves the store file that cannot be used aside, or refuses writes when it cannot be moved.
  void setAside(const std::string& reason);
  void flushLocked(bool force);
  [[nodiscard]] bool uploadIsDue(double now) const;
  void handleReply(const platform::HttpResult& result, const std::vector<std::string>& batchIDs,
                   const std::vector<std::string>& sampleIDs);

  std::shared_ptr<const platform::Clock> clock_;
  Calendar calendar_;

  std::optional<Config> config_;
  Store store_;
  std::atomic<bool> started_ = false;
  bool enabled_ = true;
  double enabledCheckedAt_ = 0;
  bool saveScheduled_ = false;
  // A store file that could not be read stayed in place: writing would overwrite it.
  bool writeRefused_ = false;
  int64_t lastTypingMinute_ = 0;
  double dayStart_ = 0;
  std::string dayString_;
  bool uploading_ = false;
  double lastAttempt_ = 0;
  double retryAfter_ = kFirstRetry;
  int64_t announcedLexiconBuild_ = 0;
  platform::WorkItem timer_;
  platform::HttpClient* http_;
  platform::HttpTask request_;
  // Lets a reply that arrives on the main queue find this service, or learn that it is gone.
  struct Lifeline {
    std::mutex mutex;
    AnalyticsService* service = nullptr;  // null once the service is being destroyed
  };
  std::shared_ptr<Lifeline> lifeline_;

  // Last, so it is destroyed (waiting for its running job) before the state that job uses.
  std::unique_ptr<platform::DispatchQueue> queue_;
};

}  // namespace torvik
