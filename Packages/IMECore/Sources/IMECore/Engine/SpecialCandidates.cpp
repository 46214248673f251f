#include "IMECore/Engine/SpecialCandidates.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>

#include "IMECore/Engine/PinyinEngine.h"

namespace torvik {
namespace {

enum class SpecialKind { date, time, weekday };

std::optional<SpecialKind> specialKind(std::string_view key) {
  if (key == "rq" || key == "riqi") return SpecialKind::date;
  if (key == "sj" || key == "shijian") return SpecialKind::time;
  if (key == "xq" || key == "xingqi") return SpecialKind::weekday;
  return std::nullopt;
}

// The zone the host is set to now. ICU's default zone is fixed the first time it is asked for,
// and the input method runs for a whole session, through travel and `timedatectl`; so the host's
// setting (TZ, else /etc/localtime) is read afresh each time. ICU keeps what it read in one
// process-wide buffer, hence the lock.
std::unique_ptr<icu::TimeZone> hostZone() {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  return std::unique_ptr<icu::TimeZone>(icu::TimeZone::detectHostTimeZone());
}

// ICU reads "GMT+08:00"-style custom zones; the setting also accepts a bare signed offset and
// the "UTC" spelling people more often write.
std::unique_ptr<icu::TimeZone> makeZone(std::string_view zone) {
  if (zone.empty()) return hostZone();
  std::string id(zone);
  if (id.front() == '+' || id.front() == '-') {
    id = "GMT" + id;
  } else if (id.size() > 3 && id.starts_with("UTC") && (id[3] == '+' || id[3] == '-')) {
    id = "GMT" + id.substr(3);
  }
  return std::unique_ptr<icu::TimeZone>(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
}

struct LocalFields {
  int32_t year = 0;
  int32_t month = 0;  // 1 = January
  int32_t day = 0;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t weekday = 0;  // 1 = Sunday
};

std::optional<LocalFields> localFields(double seconds, std::string_view zone) {
  const double millis = seconds * 1000.0;
  if (!std::isfinite(millis)) return std::nullopt;
  auto timeZone = makeZone(zone);
  if (!timeZone) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  icu::GregorianCalendar calendar(timeZone.release(), status);
  if (U_FAILURE(status)) return std::nullopt;
  // A lenient calendar would silently pin a moment outside its range to the range's end.
  calendar.setLenient(false);
  calendar.setTime(millis, status);
  LocalFields fields;
  fields.year = calendar.get(UCAL_EXTENDED_YEAR, status);
  fields.month = calendar.get(UCAL_MONTH, status) + 1;
  fields.day = calendar.get(UCAL_DATE, status);
  fields.hour = calendar.get(UCAL_HOUR_OF_DAY, status);
  fields.minute = calendar.get(UCAL_MINUTE, status);
  fields.weekday = calendar.get(UCAL_DAY_OF_WEEK, status);
  if (U_FAILURE(status)) return std::nullopt;
  return fields;
}

template <typename... Args>
std::string formatted(const char* format, Args... args) {
  std::array<char, 96> buffer{};
  const int length = std::snprintf(buffer.data(), buffer.size(), format, args...);
  if (length < 0) return {};
  return std::string(buffer.data(), std::min<size_t>(static_cast<size_t>(length), buffer.size()));
}

std::string joined(std::span<const std::string> letters, int64_t from, int64_t to) {
  std::string out;
  for (int64_t i = from; i < to; ++i) out += letters[static_cast<size_t>(i)];
  return out;
}

}  // namespace

double SpecialCandidates::systemClockSeconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double>(since).count();
}

std::vector<Candidate> SpecialCandidates::forKey(std::string_view key, int64_t consumed,
                                                 std::optional<double> now, std::string_view zone) {
  const auto kind = specialKind(key);
  if (!kind) return {};
  const auto fields = localFields(now.value_or(systemClockSeconds()), zone);
  if (!fields) return {};
  const auto& [year, month, day, hour, minute, weekday] = *fields;

  std::vector<std::string> texts;
  switch (*kind) {
    case SpecialKind::date:
      texts.push_back(formatted("%d年%d月%d日", year, month, day));
      texts.push_back(formatted("%04d-%02d-%02d", year, month, day));
      texts.push_back(formatted("%d月%d日", month, day));
      break;
    case SpecialKind::time:
      texts.push_back(formatted("%02d:%02d", hour, minute));
      texts.push_back(formatted("%04d-%02d-%02d %02d:%02d", year, month, day, hour, minute));
      break;
    case SpecialKind::weekday: {
      static constexpr std::array<const char*, 7> kWeekdays = {
          "星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};
      texts.emplace_back(kWeekdays[static_cast<size_t>(((weekday - 1) % 7 + 7) % 7)]);
      break;
    }
  }

  std::vector<Candidate> out;
  for (auto& text : texts) {
    out.emplace_back(std::move(text), consumed, std::vector<std::string>{}, Candidate::Kind::symbol,
                     0);
  }
  return out;
}

std::string SpecialCandidates::preedit(std::span<const std::string> letters,
                                       std::span<const Edge> path,
                                       std::span<const PinyinToken> tokens) {
  const auto count = static_cast<int64_t>(letters.size());
  std::vector<std::string> parts;
  for (const auto& edge : path) {
    const int64_t start = std::clamp<int64_t>(edge.start, 0, count);
    const int64_t end = std::clamp<int64_t>(edge.end, start, count);
    const std::string segment = joined(letters, start, end);
    if (segment.empty()) continue;

    if (!edge.syllables.empty()) {
      std::string spelled;
      for (const auto& syllable : edge.syllables) spelled += syllable;
      if (spelled == segment) {
        for (const auto& syllable : edge.syllables) {
          if (!syllable.empty()) parts.push_back(syllable);
        }
        continue;
      }
    }

    // A typo or fuzzy edge spells other letters than were typed: show what was typed, cut where
    // the segmentation cuts it.
    std::vector<std::string> inside;
    std::string spelled;
    for (const auto& token : tokens) {
      if (token.start >= start && token.end <= end && !token.text.empty()) {
        inside.push_back(token.text);
        spelled += token.text;
      }
    }
    if (spelled == segment) {
      parts.insert(parts.end(), inside.begin(), inside.end());
    } else {
      parts.push_back(segment);
    }
  }

  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += '\'';
    out += part;
  }
  return out;
}

std::vector<Candidate> PinyinEngine::specialCandidates(std::string_view key, int64_t consumed,
                                                       std::optional<double> now,
                                                       std::string_view zone) {
  return SpecialCandidates::forKey(key, consumed, now, zone);
}

std::string PinyinEngine::preedit(std::span<const std::string> letters, std::span<const Edge> path,
                                  std::span<const PinyinToken> tokens) {
  return SpecialCandidates::preedit(letters, path, tokens);
}

}  // namespace torvik
