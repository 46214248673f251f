#include "IMECore/AI/ReplyVocabulary.h"

#include <algorithm>

#include "IMECore/L10n/L10n.h"

namespace torvik {

namespace {

struct ToneEntry {
  ReplyTone tone;
  std::string_view raw;
  std::string_view title;
};

constexpr ToneEntry kTones[] = {
    {ReplyTone::eq, "eq", "高情商"},           {ReplyTone::comfort, "comfort", "共情安慰"},
    {ReplyTone::funny, "funny", "幽默"},       {ReplyTone::decline, "decline", "婉拒"},
    {ReplyTone::formal, "formal", "正式"},
};

struct LanguageEntry {
  ReplyLanguage language;
  std::string_view raw;
  std::string_view title;
  std::string_view promptName;
};

constexpr LanguageEntry kLanguages[] = {
    {ReplyLanguage::automatic, "auto", "自动", ""},
    {ReplyLanguage::zh, "zh", "中文", "中文"},
    {ReplyLanguage::en, "en", "English", "英语"},
    {ReplyLanguage::ja, "ja", "日本語", "日语"},
    {ReplyLanguage::ko, "ko", "한국어", "韩语"},
    {ReplyLanguage::fr, "fr", "Français", "法语"},
    {ReplyLanguage::es, "es", "Español", "西班牙语"},
    {ReplyLanguage::de, "de", "Deutsch", "德语"},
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

}  // namespace torvik
