#include "IMECore/Languages/LangCode.h"

#include <algorithm>
#include <array>
#include <utility>

#include "IMECore/Languages/Localized.h"
#include "IMECore/Languages/TextFolding.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

struct LangInfo {
  std::string_view raw;
  std::string_view display;  // Chinese source text of the interface name
  std::string_view prompt;
  std::string_view shortLabel;
  std::string_view locale;
  std::string_view english;
  std::string_view autonym;
  std::string_view pinyin;
  std::string_view initials;
};

// Indexed by LangCode::Value.
constexpr std::array<LangInfo, LangCode::kCount> kInfo{{
    {"zh", "中文", "简体中文", "中", "zh-CN", "Chinese Simplified Mandarin", "简体中文",
     "zhongwen jiantizhongwen hanyu putonghua", "zw jt"},
    {"en", "英语", "英语", "EN", "en-US", "English", "English", "yingyu yingwen", "yy yw"},
    {"es", "西班牙语", "西班牙语", "ES", "es-ES", "Spanish", "Español", "xibanyayu xibanyawen",
     "xby"},
    {"ja", "日语", "日语", "あ", "ja-JP", "Japanese", "日本語", "riyu riwen", "ry rw"},
    {"ko", "韩语", "韩语", "한", "ko-KR", "Korean", "한국어", "hanyu hanwen chaoxianyu", "hy hw"},
    {"fr", "法语", "法语", "FR", "fr-FR", "French", "Français", "fayu fawen", "fy fw"},
    {"zh-Hant", "繁体中文", "繁体中文（台湾用字与用语）", "繁", "zh-TW",
     "Chinese Traditional Taiwan", "繁體中文", "fantizhongwen fanti taiwan", "ft ftzw"},
    {"yue", "粤语", "粤语（香港口语，繁体字书写）", "粵", "zh-HK", "Cantonese", "廣東話",
     "yueyu guangdonghua baihua xianggang", "yy gdh"},
    {"de", "德语", "德语", "DE", "de-DE", "German", "Deutsch", "deyu dewen", "dy dw"},
    {"it", "意大利语", "意大利语", "IT", "it-IT", "Italian", "Italiano", "yidaliyu", "ydl"},
    {"pt", "葡萄牙语", "葡萄牙语", "PT", "pt-BR", "Portuguese Brazil", "Português",
     "putaoyayu baxi", "pty"},
    {"ru", "俄语", "俄语", "RU", "ru-RU", "Russian", "Русский", "eyu ewen", "ey ew"},
    {"ar", "阿拉伯语", "阿拉伯语", "AR", "ar-SA", "Arabic", "العربية", "alaboyu", "alb"},
    {"th", "泰语", "泰语", "TH", "th-TH", "Thai", "ไทย", "taiyu taiguo", "ty"},
    {"vi", "越南语", "越南语", "VI", "vi-VN", "Vietnamese", "Tiếng Việt", "yuenanyu yuenan", "yny"},
    {"id", "印尼语", "印尼语", "ID", "id-ID", "Indonesian", "Bahasa Indonesia",
     "yinniyu yindunixiyayu", "yny yn"},
    {"ms", "马来语", "马来语", "MS", "ms-MY", "Malay", "Bahasa Melayu", "malaiyu malaixiya", "mly"},
    {"fil", "菲律宾语", "菲律宾语（他加禄语）", "FIL", "fil-PH", "Filipino Tagalog", "Filipino",
     "feilvbinyu feilubinyu tajialuyu", "flb"},
    {"hi", "印地语", "印地语", "HI", "hi-IN", "Hindi", "हिन्दी", "yindiyu yindu", "ydy"},
    {"bn", "孟加拉语", "孟加拉语", "BN", "bn-IN", "Bengali Bangla", "বাংলা", "mengjialayu", "mjl"},
    {"ur", "乌尔都语", "乌尔都语", "UR", "ur-PK", "Urdu", "اردو", "wuerduyu bajisitan", "wed"},
    {"fa", "波斯语", "波斯语", "FA", "fa-IR", "Persian Farsi", "فارسی", "bosiyu yilang", "bsy"},
    {"tr", "土耳其语", "土耳其语", "TR", "tr-TR", "Turkish", "Türkçe", "tuerqiyu", "teq"},
    {"he", "希伯来语", "希伯来语", "HE", "he-IL", "Hebrew", "עברית", "xibolaiyu yiselie", "xbl"},
    {"nl", "荷兰语", "荷兰语", "NL", "nl-NL", "Dutch", "Nederlands", "helanyu", "hly"},
    {"pl", "波兰语", "波兰语", "PL", "pl-PL", "Polish", "Polski", "bolanyu", "bly"},
    {"sv", "瑞典语", "瑞典语", "SV", "sv-SE", "Swedish", "Svenska", "ruidianyu", "rdy"},
    {"da", "丹麦语", "丹麦语", "DA", "da-DK", "Danish", "Dansk", "danmaiyu", "dmy"},
    {"no", "挪威语", "挪威语", "NO", "nb-NO", "Norwegian", "Norsk", "nuoweiyu", "nwy"},
    {"fi", "芬兰语", "芬兰语", "FI", "fi-FI", "Finnish", "Suomi", "fenlanyu", "fly"},
    {"uk", "乌克兰语", "乌克兰语", "UK", "uk-UA", "Ukrainian", "Українська", "wukelanyu", "wkl"},
    {"cs", "捷克语", "捷克语", "CS", "cs-CZ", "Czech", "Čeština", "jiekeyu", "jky"},
    {"el", "希腊语", "希腊语", "EL", "el-GR", "Greek", "Ελληνικά", "xilayu", "xly"},
    {"hu", "匈牙利语", "匈牙利语", "HU", "hu-HU", "Hungarian", "Magyar", "xiongyaliyu", "xyl"},
    {"ro", "罗马尼亚语", "罗马尼亚语", "RO", "ro-RO", "Romanian", "Română", "luomaniyayu", "lmny"},
    {"km", "高棉语", "高棉语（柬埔寨语）", "KM", "km-KH", "Khmer Cambodian", "ខ្មែរ",
     "gaomianyu jianpuzhai", "gmy jpz"},
    {"my", "缅甸语", "缅甸语", "MY", "my-MM", "Burmese Myanmar", "မြန်မာ", "miandianyu", "mdy"},
    {"lo", "老挝语", "老挝语", "LO", "lo-LA", "Lao Laos", "ລາວ", "laowoyu", "lwy"},
}};

template <size_t... I>
constexpr std::array<LangCode, sizeof...(I)> makeAllCases(std::index_sequence<I...>) {
  return {static_cast<LangCode::Value>(I)...};
}

constexpr std::array<LangCode, LangCode::kCount> kAllCases =
    makeAllCases(std::make_index_sequence<LangCode::kCount>());

static_assert(std::all_of(kInfo.begin(), kInfo.end(), [](const LangInfo& i) {
  return !i.raw.empty() && !i.display.empty() && !i.locale.empty() && !i.initials.empty();
}));
static_assert(kInfo[LangCode::lo].raw == "lo" && kInfo[LangCode::zhHant].raw == "zh-Hant");

constexpr std::array<LangCode, 6> kLearnable{LangCode::zh, LangCode::en, LangCode::es,
                                             LangCode::ja, LangCode::ko, LangCode::fr};

const LangInfo& info(LangCode code) { return kInfo[code.index()]; }

// Telephone keypad spelling: letters become their key digit, a space stays, all else is dropped.
std::string nineKeySpelling(std::string_view key) {
  static constexpr std::string_view kDigitOfLetter = "22233344455566677778889999";
  std::string out;
  for (const char ch : text::lowercased(key)) {
    if (ch >= 'a' && ch <= 'z') {
      out += kDigitOfLetter[static_cast<size_t>(ch - 'a')];
    } else if (ch == ' ') {
      out += ' ';
    }
  }
  return out;
}

bool someWordStartsWith(std::string_view key, std::string_view q) {
  for (const std::string_view word : text::split(key, ' ', false)) {
    if (word.starts_with(q)) return true;
  }
  return false;
}

bool isAsciiText(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

// Best (lowest) score of `keys` against `q`: 0 whole key, 1 key prefix, 2 word prefix, 3 anywhere
// (only when `substring`); nothing when no key matches.
std::optional<int> score(std::span<const std::string> keys, std::string_view q, bool substring) {
  std::optional<int> best;
  const auto reach = [&best](int s) {
    if (!best || s < *best) best = s;
  };
  for (const std::string& key : keys) {
    if (key == q) {
      return 0;
    } else if (key.starts_with(q)) {
      reach(1);
    } else if (someWordStartsWith(key, q)) {
      reach(2);
    } else if (substring && key.find(q) != std::string::npos) {
      reach(3);
    }
  }
  return best;
}

}  // namespace

std::optional<LangCode> LangCode::fromRawValue(std::string_view raw) {
  for (const LangCode code : kAllCases) {
    if (info(code).raw == raw) return code;
  }
  return std::nullopt;
}

std::string_view LangCode::rawValue() const { return info(*this).raw; }
std::string LangCode::displayName() const { return languages::localized(info(*this).display); }
std::string_view LangCode::displayNameSource() const { return info(*this).display; }
std::string_view LangCode::promptName() const { return info(*this).prompt; }
std::string_view LangCode::shortLabel() const { return info(*this).shortLabel; }
std::string_view LangCode::speechLocale() const { return info(*this).locale; }
std::string_view LangCode::autonym() const { return info(*this).autonym; }

std::string_view LangCode::ttsVoice() const {
  switch (value_) {
    case zh:
      return "Chinese (Mandarin)_Gentleman";
    case en:
      return "English_Trustworthy_Man";
    case es:
      return "Spanish_ThoughtfulMan";
    case ja:
      return "Japanese_GentleButler";
    case ko:
      return "Korean_CalmGentleman";
    case fr:
      return "French_Male_Speech_New";
    default:
      return "";
  }
}

std::span<const LangCode> LangCode::allCases() { return kAllCases; }
std::span<const LangCode> LangCode::learnable() { return kLearnable; }

std::vector<LangCode> LangCode::search(std::string_view query, std::span<const LangCode> pool) {
  const std::string q = languages::foldCaseAndDiacritics(text::trimWhitespace(query));
  if (q.empty()) return {pool.begin(), pool.end()};

  // A one- or two-letter Latin query inside a key matches far too much to be useful.
  const bool substring = !(text::characterCount(q) <= 2 && isAsciiText(q));
  const bool nineKey =
      std::all_of(q.begin(), q.end(), [](char ch) { return ch >= '2' && ch <= '9'; });

  struct Match {
    LangCode code;
    int score;
  };
  std::vector<Match> matches;
  std::vector<std::string> keys;
  for (const LangCode code : pool) {
    const LangInfo& i = info(code);
    keys.clear();
    if (nineKey) {
      for (const std::string_view key : {i.raw, i.english, i.pinyin, i.initials}) {
        keys.push_back(nineKeySpelling(key));
      }
    } else {
      const std::string display = code.displayName();
      for (const std::string_view key : {i.raw, i.english, i.autonym, i.prompt,
                                         std::string_view(display), i.pinyin, i.initials}) {
        keys.push_back(languages::foldCaseAndDiacritics(key));
      }
    }
    if (const std::optional<int> s = score(keys, q, substring)) matches.push_back({code, *s});
  }
  std::stable_sort(matches.begin(), matches.end(),
                   [](const Match& a, const Match& b) { return a.score < b.score; });
  std::vector<LangCode> out;
  out.reserve(matches.size());
  for (const Match& m : matches) out.push_back(m.code);
  return out;
}

}  // namespace torvik
