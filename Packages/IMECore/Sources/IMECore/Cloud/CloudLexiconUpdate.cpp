#include "IMECore/Cloud/CloudLexiconUpdate.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>
#include <variant>

#include "Foundation/Dispatch.h"
#include "Foundation/Download.h"
#include "Foundation/RegularFile.h"
#include "Foundation/Sha256.h"
#include "IMECore/Cloud/CloudLexicon.h"
#include "IMECore/Cloud/CloudLexiconInfo.h"
#include "IMECore/Cloud/PackCheck.h"

namespace torvik::CloudLexiconUpdate {
namespace {

namespace fs = std::filesystem;

// The downloaded pack before it is installed; removed afterwards, whatever happened.
constexpr std::string_view kDownloadName = ".pack.download";

// Process-wide, main thread only.
struct State {
  bool running = false;
  platform::WorkItem noticeRetry;
};

State& state() {
  static State shared;
  return shared;
}

double now(const Context& context) {
  return (context.clock ? context.clock : platform::Clock::system())->now();
}

platform::HttpClient& client(const Context& context) {
  return context.http ? *context.http : platform::HttpClient::shared();
}

void deliver(Outcome outcome, Completion completion) {
  platform::mainQueue().async([outcome, completion = std::move(completion)] {
    state().running = false;
    if (completion) completion(outcome);
  });
}

// Reads the verified download back, checks it is still what was verified, installs it and
// removes it. Off the main thread.
std::optional<int64_t> installDownloaded(const fs::path& file, const std::string& sha256,
                                         const fs::path& directory) {
  auto bytes = platform::RegularFile::read(
      file, {.maxBytes = static_cast<uint64_t>(kMaxPackBytes), .followSymlink = false});
  std::error_code ignored;
  fs::remove(file, ignored);
  if (!bytes || platform::Sha256::hex(*bytes) != sha256) return std::nullopt;
  return CloudLexicon::install(*bytes, directory);
}

void download(const PackCheck::Offer& offer, const fs::path& directory, const Context& context,
              Completion completion) {
  platform::DownloadRequest request{
      .url = offer.url,
      .allowLoopbackHttp = context.allowLoopbackHttp,
      .destination = directory / kDownloadName,
      .maxBytes = static_cast<uint64_t>(kMaxPackBytes),
      .expectedSize = static_cast<uint64_t>(offer.size),
      .expectedSha256 = offer.sha256,
      .timeout = 60,
  };
  platform::downloadToFile(
      client(context), std::move(request),
      [directory, completion = std::move(completion)](platform::DownloadResult result) mutable {
        if (!result) {
          deliver(Outcome::failed(), std::move(completion));
          return;
        }
        platform::globalQueue().async([file = result->path, sha256 = result->sha256, directory,
                                       completion = std::move(completion)]() mutable {
          const auto version = installDownloaded(file, sha256, directory);
          deliver(version ? Outcome::installed(*version) : Outcome::failed(),
                  std::move(completion));
        });
      });
}

bool usable(const PackCheck::Offer& offer) {
  return offer.sha256.size() == 64 && offer.size >= 1 && offer.size <= kMaxPackBytes;
}

void announcedStep(int64_t build, const fs::path& directory, const Context& context,
                   Completion completion);

void scheduleNoticeRetry(int64_t build, const fs::path& directory, const Context& context,
                         Completion completion, double delay) {
  state().noticeRetry.cancel();
  state().noticeRetry = platform::mainQueue().asyncAfter(
      std::max(delay, 1.0), [build, directory, context, completion = std::move(completion)] {
        // A newer announcement took over meanwhile.
        if (context.settings->integer(kNoticeBuildKey) != build) return;
        announcedStep(build, directory, context, completion);
      });
}

void forgetNotice(platform::SettingsStore& settings) {
  static_cast<void>(settings.remove(kNoticeBuildKey));
  static_cast<void>(settings.remove(kNoticeRetryAtKey));
  static_cast<void>(settings.remove(kNoticeFailuresKey));
}

void announcedStep(int64_t build, const fs::path& directory, const Context& context,
                   Completion completion) {
  auto& settings = *context.settings;
  if (!isAuto(settings) || CloudLexiconInfo::installedVersion(directory) >= build) {
    state().noticeRetry.cancel();
    state().noticeRetry = {};
    return;
  }
  if (settings.integer(kNoticeBuildKey) != build) {
    static_cast<void>(settings.setInteger(kNoticeBuildKey, build));
    static_cast<void>(settings.setInteger(kNoticeFailuresKey, 0));
    static_cast<void>(settings.remove(kNoticeRetryAtKey));
  }
  if (state().running) {
    scheduleNoticeRetry(build, directory, context, std::move(completion), kBusyRetryDelay);
    return;
  }
  const double retryAt = settings.doubleValue(kNoticeRetryAtKey);
  if (const double wait = retryAt - now(context); wait > 0) {
    scheduleNoticeRetry(build, directory, context, std::move(completion), wait);
    return;
  }
  refresh(directory, context, true, [build, directory, context, completion](Outcome outcome) {
    auto& settings = *context.settings;
    if (CloudLexiconInfo::installedVersion(directory) >= build ||
        outcome.kind == Outcome::Kind::upToDate) {
      forgetNotice(settings);
      state().noticeRetry.cancel();
      state().noticeRetry = {};
    } else if (outcome.kind == Outcome::Kind::failed) {
      const int64_t failures =
          std::min(settings.integer(kNoticeFailuresKey) + 1, kMaxCountedFailures);
      static_cast<void>(settings.setInteger(kNoticeFailuresKey, failures));
      const double delay = std::min(
          kFirstRetryDelay * std::pow(2.0, static_cast<double>(failures - 1)), kLongestRetryDelay);
      static_cast<void>(settings.setDouble(kNoticeRetryAtKey, now(context) + delay));
      scheduleNoticeRetry(build, directory, context, completion, delay);
    }
    if (completion) completion(outcome);
  });
}

}  // namespace

std::string Outcome::name() const {
  switch (kind) {
    case Kind::installed:
      return "installed(" + std::to_string(version) + ")";
    case Kind::upToDate:
      return "upToDate";
    case Kind::failed:
      break;
  }
  return "failed";
}

bool isAuto(const platform::SettingsStore& settings) {
  const auto value = settings.object(kAutoKey);
  if (!value || !std::holds_alternative<bool>(*value)) return true;
  return std::get<bool>(*value);
}

std::optional<double> lastCheck(const platform::SettingsStore& settings) {
  const double last = settings.doubleValue(kLastCheckKey);
  if (!settings.object(kLastCheckKey) || !(last > 0)) return std::nullopt;
  return last;
}

bool isDue(const platform::SettingsStore& settings, double now) {
  const double elapsed = now - lastCheck(settings).value_or(0);
  const double interval = settings.doubleValue(kIntervalKey);
  return elapsed >= (interval > 0 ? interval : kDefaultInterval);
}

bool isRunning() { return state().running; }

void refresh(const fs::path& directory, const Context& context, bool force, Completion completion) {
  const bool wanted =
      force || (isAuto(*context.settings) && isDue(*context.settings, now(context)));
  if (!wanted || state().running) {
    if (completion) completion(Outcome::upToDate());
    return;
  }
  state().running = true;
  const int64_t installed = CloudLexiconInfo::installedVersion(directory);
  PackCheck::Question question{.endpoint = context.endpoint,
                               .appKey = context.appKey,
                               .build = installed,
                               .appVersion = context.appVersion,
                               .deviceID = context.deviceID,
                               .osVersion = context.osVersion,
                               .allowLoopbackHttp = context.allowLoopbackHttp};
  PackCheck::ask(
      client(context), question,
      [installed, directory, context,
       completion = std::move(completion)](std::optional<PackCheck::Answer> answer) mutable {
        if (!answer) {
          deliver(Outcome::failed(), std::move(completion));
          return;
        }
        static_cast<void>(context.settings->setDouble(kLastCheckKey, now(context)));
        static_cast<void>(context.settings->setDouble(kIntervalKey, answer->interval));
        if (!answer->offer || answer->offer->build <= installed || !usable(*answer->offer)) {
          deliver(Outcome::upToDate(), std::move(completion));
          return;
        }
        download(*answer->offer, directory, context, std::move(completion));
      });
}

void refreshAnnounced(int64_t build, const fs::path& directory, const Context& context,
                      Completion completion) {
  if (!platform::isMainThread()) {
    platform::mainQueue().async([build, directory, context, completion = std::move(completion)] {
      announcedStep(build, directory, context, completion);
    });
    return;
  }
  announcedStep(build, directory, context, std::move(completion));
}

}  // namespace torvik::CloudLexiconUpdate
