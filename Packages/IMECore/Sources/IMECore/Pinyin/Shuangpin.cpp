#include "IMECore/Pinyin/Shuangpin.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>

#include "IMECore/Pinyin/Syllables.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

constexpr size_t kSchemeCount = 7;
constexpr size_t kKeyCount = 27;  // "a"-"z", then ";"

constexpr std::array<ShuangpinScheme, kSchemeCount> kAllCases = {
    ShuangpinScheme::sogou,   ShuangpinScheme::microsoft,    ShuangpinScheme::xiaohe,
    ShuangpinScheme::ziranma, ShuangpinScheme::pinyinjiajia, ShuangpinScheme::ziguang,
    ShuangpinScheme::abc,
};

struct SchemeInfo {
  std::string_view rawValue;
  std::string_view title;
  bool usesSemicolon;
  // The keys that stand for zh, ch and sh as first keys.
  char zh, ch, sh;
};

constexpr std::array<SchemeInfo, kSchemeCount> kInfo = {{
    {"sogou", "搜狗双拼", true, 'v', 'i', 'u'},
    {"microsoft", "微软双拼", true, 'v', 'i', 'u'},
    {"xiaohe", "小鹤双拼", false, 'v', 'i', 'u'},
    {"ziranma", "自然码", false, 'v', 'i', 'u'},
    {"pinyinjiajia", "拼音加加", false, 'v', 'u', 'i'},
    {"ziguang", "紫光双拼", true, 'u', 'a', 'i'},
    {"abc", "智能ABC", false, 'a', 'e', 'v'},
}};

// The finals each key stands for as a second key, in the order they are tried, with the schemes in
// the order of kAllCases; finals are separated by spaces, and an empty cell means no final. The
// base entries every scheme shares (a, e, i, o, u, v) are already merged in.
struct FinalsRow {
  char key;
  std::array<std::string_view, kSchemeCount> finals;
};

constexpr std::array<FinalsRow, kKeyCount> kFinalsTable = {{
    // key, {sogou, microsoft, xiaohe, ziranma, pinyinjiajia, ziguang, abc}
    {'a', {"a", "a", "a", "a", "a", "a", "a"}},
    {'b', {"ou", "ou", "in", "ou", "ia ua", "iao", "ou"}},
    {'c', {"iao", "iao", "ao", "iao", "uan", "", "in uai"}},
    {'d', {"iang uang", "iang uang", "ai", "iang uang", "ao", "ie", "ia ua"}},
    {'e', {"e", "e", "e", "e", "e", "e", "e"}},
    {'f', {"en", "en", "en", "en", "an", "ian", "en"}},
    {'g', {"eng", "eng", "eng", "eng", "ang", "iang uang", "eng"}},
    {'h', {"ang", "ang", "ang", "ang", "iang uang", "iong ong", "ang"}},
    {'i', {"i", "i", "i", "i", "i", "i", "i"}},
    {'j', {"an", "an", "an", "an", "ian", "iu er", "an"}},
    {'k', {"ao", "ao", "ing uai", "ao", "iao", "ei", "ao"}},
    {'l', {"ai", "ai", "iang uang", "ai", "in", "uan", "ai"}},
    {'m', {"ian", "ian", "ian", "ian", "ie", "un", "ue ui ve"}},
    {'n', {"in", "in", "iao", "in", "iu", "ue ui ve", "un"}},
    {'o', {"uo o", "uo o", "uo o", "uo o", "uo o", "uo o", "uo o"}},
    {'p', {"un", "un", "ie", "un", "ou", "ai", "uan"}},
    {'q', {"iu", "iu", "iu", "iu", "ing er", "ao", "ei"}},
    {'r', {"uan er", "uan er", "uan", "uan", "en", "an", "iu er"}},
    {'s', {"iong ong", "iong ong", "iong ong", "iong ong", "ai", "ang", "iong ong"}},
    {'t', {"ue ve", "ue ve", "ue ve", "ue ve", "eng", "eng", "iang uang"}},
    {'u', {"u", "u", "u", "u", "u", "u", "u"}},
    {'v', {"ui", "ui ve", "ui v", "ui v", "ui v", "v", "v"}},
    {'w', {"ia ua", "ia ua", "ei", "ia ua", "ei", "en", "ian"}},
    {'x', {"ie", "ie", "ia ua", "ie", "uai ue ve", "ia ua", "ie"}},
    {'y', {"uai v", "uai v", "un", "uai ing", "iong ong", "in uai", "ing"}},
    {'z', {"ei", "ei", "ou", "ei", "un", "ou", "iao"}},
    {';', {"ing", "ing", "", "", "", "ing", ""}},
}};

using FinalsByKey = std::array<std::vector<std::string>, kKeyCount>;

const FinalsByKey& finalsOf(ShuangpinScheme scheme) {
  static const std::array<FinalsByKey, kSchemeCount> kTables = [] {
    std::array<FinalsByKey, kSchemeCount> tables;
    for (size_t k = 0; k < kKeyCount; ++k) {
      for (size_t s = 0; s < kSchemeCount; ++s) {
        for (std::string_view f : text::split(kFinalsTable[k].finals[s], ' ', false)) {
          tables[s][k].emplace_back(f);
        }
      }
    }
    return tables;
  }();
  return kTables[static_cast<size_t>(scheme.kind())];
}

const SchemeInfo& infoOf(ShuangpinScheme scheme) {
  return kInfo[static_cast<size_t>(scheme.kind())];
}

// Position of a key in the tables: "a"-"z" 0-25, ";" 26; none for any other key.
std::optional<size_t> keyIndex(std::string_view key) {
  if (key.size() != 1) return std::nullopt;
  const char c = key[0];
  if (c >= 'a' && c <= 'z') return static_cast<size_t>(c - 'a');
  if (c == ';') return kKeyCount - 1;
  return std::nullopt;
}

const std::vector<std::string>* finalsFor(ShuangpinScheme scheme, std::string_view key) {
  const auto index = keyIndex(key);
  if (!index) return nullptr;
  const auto& finals = finalsOf(scheme)[*index];
  return finals.empty() ? nullptr : &finals;
}

std::optional<std::string_view> retroflexInitial(ShuangpinScheme scheme, std::string_view key) {
  if (key.size() != 1) return std::nullopt;
  const SchemeInfo& info = infoOf(scheme);
  if (key[0] == info.zh) return "zh";
  if (key[0] == info.ch) return "ch";
  if (key[0] == info.sh) return "sh";
  return std::nullopt;
}

std::optional<char> retroflexKey(ShuangpinScheme scheme, std::string_view initial) {
  const SchemeInfo& info = infoOf(scheme);
  if (initial == "zh") return info.zh;
  if (initial == "ch") return info.ch;
  if (initial == "sh") return info.sh;
  return std::nullopt;
}

// Zero-initial syllables typed with two keys in xiaohe.
const std::vector<std::pair<std::string_view, std::string_view>>& xiaoheLiteral() {
  static const std::vector<std::pair<std::string_view, std::string_view>> kTable = {
      {"aa", "a"},  {"ai", "ai"}, {"an", "an"},  {"ah", "ang"}, {"ao", "ao"}, {"ee", "e"},
      {"ei", "ei"}, {"en", "en"}, {"eg", "eng"}, {"er", "er"},  {"oo", "o"},  {"ou", "ou"},
  };
  return kTable;
}

bool isSyllable(std::string_view s) { return Syllables::all().contains(s); }

bool isOneOf(std::string_view key, std::initializer_list<std::string_view> keys) {
  for (std::string_view k : keys) {
    if (key == k) return true;
  }
  return false;
}

bool startsWithAny(std::string_view s, std::string_view letters) {
  return !s.empty() && letters.find(s.front()) != std::string_view::npos;
}

// The typed text reduced to its keys: lower-cased, letters and ";" only, one character each.
std::vector<std::string> keysOf(std::string_view typed) {
  std::vector<std::string> keys;
  const bool ascii = std::all_of(typed.begin(), typed.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    for (char c : typed) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if ((c >= 'a' && c <= 'z') || c == ';') keys.emplace_back(1, c);
    }
    return keys;
  }
  for (std::string& character : text::characters(text::lowercased(typed))) {
    if (character == ";" || text::isLetter(character)) keys.push_back(std::move(character));
  }
  return keys;
}

}  // namespace

std::span<const ShuangpinScheme> ShuangpinScheme::allCases() { return kAllCases; }

std::optional<ShuangpinScheme> ShuangpinScheme::fromRawValue(std::string_view rawValue) {
  for (ShuangpinScheme scheme : kAllCases) {
    if (scheme.rawValue() == rawValue) return scheme;
  }
  return std::nullopt;
}

std::string_view ShuangpinScheme::rawValue() const { return infoOf(*this).rawValue; }

std::string_view ShuangpinScheme::title() const { return infoOf(*this).title; }

bool ShuangpinScheme::usesSemicolon() const { return infoOf(*this).usesSemicolon; }

std::optional<std::string> ShuangpinScheme::initial(std::string_view key) const {
  if (const auto retroflex = retroflexInitial(*this, key)) return std::string(*retroflex);
  if (isOneOf(key, {"a", "e", "o", "i", "u", "v", ";"})) return std::nullopt;
  return std::string(key);
}

std::optional<std::string> ShuangpinScheme::syllable(std::string_view first,
                                                     std::string_view second) const {
  if (kind_ == Kind::xiaohe && first.size() == 1 && second.size() == 1) {
    const std::string pair = std::string(first) + std::string(second);
    for (const auto& [keys, value] : xiaoheLiteral()) {
      if (keys == pair) return std::string(value);
    }
  }

  static const std::vector<std::string> kNoFinals;
  const std::vector<std::string>* found = finalsFor(*this, second);
  const std::vector<std::string>& finals = found ? *found : kNoFinals;

  const bool zeroInitial = !retroflexInitial(*this, first) && isOneOf(first, {"a", "e", "o"});
  if (zeroInitial) {
    const bool onlyAfterO = kind_ == Kind::ziguang || kind_ == Kind::abc;
    if (first != "o" && onlyAfterO) return std::nullopt;
    if (first == "o" && kind_ != Kind::xiaohe && kind_ != Kind::ziranma) {
      for (const auto& f : finals) {
        if (startsWithAny(f, "aeo") && isSyllable(f)) return f;
      }
      if (onlyAfterO) return std::nullopt;
    }
    if (first == second) return std::string(first);
    for (const auto& f : finals) {
      if (f.starts_with(first) && isSyllable(f)) return f;
    }
    if (first == "e" && second == "r") return "er";
    return std::nullopt;
  }

  const auto ini = initial(first);
  if (!ini || !found) return std::nullopt;
  const bool takesU = isOneOf(*ini, {"j", "q", "x", "y"});
  for (const auto& f : finals) {
    std::string c = *ini + f;
    // j, q, x and y write ü as "u".
    if (c.ends_with("v") && takesU) c = *ini + "u";
    if (c.ends_with("ve") && !isSyllable(c)) c = *ini + "ue";
    if (isSyllable(c)) return c;
  }
  return std::nullopt;
}

ShuangpinScheme::Conversion ShuangpinScheme::convert(std::string_view typed) const {
  const std::vector<std::string> keys = keysOf(typed);
  const size_t n = keys.size();
  Conversion out;
  int64_t letters = 0;
  size_t p = 0;
  while (p < n) {
    std::string piece;
    int64_t pieceLetters = 0;
    std::optional<std::string> pair;
    if (p + 1 < n) pair = syllable(keys[p], keys[p + 1]);
    if (pair) {
      piece = std::move(*pair);
      pieceLetters = static_cast<int64_t>(piece.size());  // syllables are ASCII
      p += 2;
    } else {
      if (const auto retroflex = retroflexInitial(*this, keys[p])) {
        piece = std::string(*retroflex);
        pieceLetters = 2;
      } else if (keys[p] != ";") {
        piece = keys[p];
        pieceLetters = 1;  // one character, whatever its byte length
      }
      p += 1;
    }
    if (!piece.empty()) {
      if (!out.pinyin.empty()) out.pinyin += '\'';
      out.pinyin += piece;
    }
    letters += pieceLetters;
    out.boundaries.push_back({letters, static_cast<int64_t>(p)});
  }
  return out;
}

std::optional<std::string> ShuangpinScheme::encode(std::string_view fullSyllable) const {
  std::string t;
  for (size_t i = 0; i < fullSyllable.size(); ++i) {
    if (fullSyllable.substr(i).starts_with("ü")) {
      t += 'v';
      i += std::string_view("ü").size() - 1;
    } else {
      t += fullSyllable[i];
    }
  }

  // The alphabetically first letter whose finals include `final`, ";" only as a last resort.
  const FinalsByKey& table = finalsOf(*this);
  const auto keyFor = [&](std::string_view final) -> std::optional<std::string> {
    for (size_t k = 0; k < kKeyCount; ++k) {
      for (const auto& f : table[k]) {
        if (f == final) return std::string(1, kFinalsTable[k].key);
      }
    }
    return std::nullopt;
  };

  if (!startsWithAny(t, "aeo")) {
    if (t.empty()) return std::nullopt;
    const bool retroflex = t.starts_with("zh") || t.starts_with("ch") || t.starts_with("sh");
    const std::string ini = t.substr(0, retroflex ? 2 : 1);
    const std::string rest = t.substr(ini.size());
    std::string iniKey = ini;
    if (retroflex) {
      const auto key = retroflexKey(*this, ini);
      if (!key) return std::nullopt;
      iniKey = std::string(1, *key);
    }
    if (isOneOf(ini, {"j", "q", "x", "y"}) && rest.starts_with("u")) {
      if (const auto k2 = keyFor("v" + rest.substr(1))) {
        if (syllable(iniKey, *k2) == t) return iniKey + *k2;
      }
    }
    const auto k2 = keyFor(rest);
    if (!k2) return std::nullopt;
    return iniKey + *k2;
  }

  if (kind_ != Kind::xiaohe && kind_ != Kind::ziranma) {
    const auto k = keyFor(t);
    if (!k) return std::nullopt;
    return "o" + *k;
  }
  if (t.size() == 1) return t + t;
  if (t == "er") return t;
  if (kind_ == Kind::xiaohe) {
    for (const auto& [keys, value] : xiaoheLiteral()) {
      if (value == t) return std::string(keys);
    }
  }
  const auto k = keyFor(t);
  if (!k) return std::nullopt;
  return t.substr(0, 1) + *k;
}

}  // namespace torvik
