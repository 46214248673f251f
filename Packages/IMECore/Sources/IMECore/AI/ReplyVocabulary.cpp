#include "IMECore/AI/ReplyVocabulary.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "IMECore/L10n/L10n.h"
#include "IMECore/Text/Text.h"

namespace torvik {

namespace {

struct ToneEntry {
  ReplyTone tone;
  std::string_view raw;
  std::string_view title;
};

constexpr ToneEntry kTones[] = {
    {ReplyTone::eq, "eq", "高情商"},       {ReplyTone::comfort, "comfort", "共情安慰"},
    {ReplyTone::funny, "funny", "幽默"},   {ReplyTone::decline, "decline", "婉拒"},
    {ReplyTone::formal, "formal", "正式"},
};

struct LanguageEntry {
  ReplyLanguage language;
  std::string_view raw;
  std::string_view title;
  std::string_view promptName;
};

constexpr LanguageEntry kLanguages[] = {
    {ReplyLanguage::automatic, "auto", "自动", ""},   {ReplyLanguage::zh, "zh", "中文", "中文"},
    {ReplyLanguage::en, "en", "English", "英语"},     {ReplyLanguage::ja, "ja", "日本語", "日语"},
    {ReplyLanguage::ko, "ko", "한국어", "韩语"},      {ReplyLanguage::fr, "fr", "Français", "法语"},
    {ReplyLanguage::es, "es", "Español", "西班牙语"}, {ReplyLanguage::de, "de", "Deutsch", "德语"},
};

const ToneEntry& entry(ReplyTone tone) { return kTones[static_cast<size_t>(tone)]; }
const LanguageEntry& entry(ReplyLanguage language) {
  return kLanguages[static_cast<size_t>(language)];
}

}  // namespace

std::string_view rawValue(ReplyTone tone) { return entry(tone).raw; }

std::optional<ReplyTone> replyToneFromRaw(std::string_view raw) {
  for (const auto& e : kTones) {
    if (e.raw == raw) return e.tone;
  }
  return std::nullopt;
}

std::string title(ReplyTone tone) { return L(entry(tone).title); }

ReplyTone next(ReplyTone tone) {
  return allReplyTones[(static_cast<size_t>(tone) + 1) % allReplyTones.size()];
}

std::string_view rawValue(ReplyLanguage language) { return entry(language).raw; }

std::optional<ReplyLanguage> replyLanguageFromRaw(std::string_view raw) {
  for (const auto& e : kLanguages) {
    if (e.raw == raw) return e.language;
  }
  return std::nullopt;
}

std::string title(ReplyLanguage language) {
  // Only "自动" is an interface text; the other titles are autonyms.
  if (language == ReplyLanguage::automatic) return L(entry(language).title);
  return std::string(entry(language).title);
}

std::string_view promptName(ReplyLanguage language) { return entry(language).promptName; }

ReplyLanguage next(ReplyLanguage language) {
  return allReplyLanguages[(static_cast<size_t>(language) + 1) % allReplyLanguages.size()];
}

namespace {

bool readsBefore(const ScreenLine& a, const ScreenLine& b) {
  if (std::abs(a.top - b.top) > 0.004) return a.top < b.top;
  return a.minX < b.minX;
}

// Two decimals, whatever the process's C locale says about the decimal separator.
std::string twoDecimals(double value) {
  char buffer[400];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  if (error != std::errc()) return "0.00";
  return std::string(buffer, end);
}

}  // namespace

std::string horizontalPosition(double minX, double maxX) {
  return "[x " + twoDecimals(minX) + "-" + twoDecimals(maxX) + "]";
}

std::vector<ScreenLine> inReadingOrder(std::vector<ScreenLine> input) {
  std::vector<ScreenLine> lines;
  for (auto& line : input) {
    const std::string_view trimmed = text::trimWhitespaceAndNewlines(line.text);
    if (trimmed.empty()) continue;
    line.text = std::string(trimmed);
    lines.push_back(std::move(line));
  }
  // Bottom-up merge sort: a later run's line moves ahead only when it reads strictly before the
  // earlier run's line, which keeps the order of equals.
  std::vector<ScreenLine> scratch(lines.size());
  for (size_t width = 1; width < lines.size(); width *= 2) {
    for (size_t lo = 0; lo < lines.size(); lo += 2 * width) {
      const size_t mid = std::min(lo + width, lines.size());
      const size_t hi = std::min(lo + 2 * width, lines.size());
      size_t a = lo, b = mid, out = lo;
      while (a < mid && b < hi) {
        scratch[out++] =
            readsBefore(lines[b], lines[a]) ? std::move(lines[b++]) : std::move(lines[a++]);
      }
      while (a < mid) scratch[out++] = std::move(lines[a++]);
      while (b < hi) scratch[out++] = std::move(lines[b++]);
    }
    lines.swap(scratch);
  }
  return lines;
}

std::string bottomLinesWithin(const std::vector<std::string>& lines, int64_t maxLines,
                              int64_t maxChars) {
  size_t first = lines.size();
  int64_t total = 0;
  while (first > 0 && static_cast<int64_t>(lines.size() - first) < maxLines) {
    const auto length = static_cast<int64_t>(text::characterCount(lines[first - 1]));
    if (total + length > maxChars) break;
    total += length + 1;
    --first;
  }
  std::string out;
  for (size_t i = first; i < lines.size(); ++i) {
    if (i > first) out += "\n";
    out += lines[i];
  }
  return out;
}

}  // namespace torvik
