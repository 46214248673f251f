#include "IMECore/Cloud/CloudLexicon.h"

#include <algorithm>
#include <unordered_set>

#include "IMECore/Cloud/CloudLexiconInfo.h"
#include "IMECore/Lexicon/ResourceLog.h"
#include "IMECore/Pinyin/Pinyin.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

std::vector<std::string> sortedKeys(const CloudLexicon::StringMap<std::vector<int64_t>>& map) {
  std::vector<std::string> keys;
  keys.reserve(map.size());
  for (const auto& [key, indexes] : map) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

char keypadDigit(char c) {
  if (c < 'a' || c > 'z') return '9';
  static constexpr std::string_view kDigits = "22233344455566677778889999";
  return kDigits[static_cast<size_t>(c - 'a')];
}

// Accepts a "W" or "R" line (fields already trimmed) into `parsed`, skipping it silently when any
// rule fails. The checks run in a fixed order so that the first failing rule decides.
void acceptWord(const std::vector<std::string_view>& fields, bool alt, CloudLexicon::Parsed& parsed,
                std::unordered_set<std::string>& seen) {
  if (fields.size() < 4) return;
  const auto weight = text::parseInt(fields[3]);
  if (!weight) return;
  const std::string_view word = fields[1];
  if (!CloudLexicon::isHan(word)) return;
  const size_t length = text::characterCount(word);
  if (length > CloudLexicon::kMaxWordCharacters) return;
  const auto pieces = text::split(fields[2], ' ', false);
  if (pieces.size() != length) return;
  const auto& syllables = Pinyin::segmentSyllables();
  for (std::string_view s : pieces) {
    if (!syllables.contains(s)) return;
  }
  std::string key(word);
  key += '|';
  key += fields[2];
  if (!seen.insert(std::move(key)).second) return;
  CloudLexicon::Word entry{
      .w = std::string(word),
      .syl = std::vector<std::string>(pieces.begin(), pieces.end()),
      .weight = std::clamp(*weight, CloudLexicon::kMinWeight, CloudLexicon::kMaxWeight),
      .alt = alt,
  };
  parsed.words.push_back(std::move(entry));
  if (fields.size() >= 5 && !fields[4].empty() &&
      text::characterCount(fields[4]) <= CloudLexicon::kMaxWordGlossCharacters) {
    parsed.glosses.insert_or_assign(std::string(word), std::string(fields[4]));
  }
}

}  // namespace

std::string CloudLexicon::Word::p() const {
  std::string out;
  for (const std::string& s : syl) {
    if (!out.empty()) out += ' ';
    out += s;
  }
  return out;
}

std::optional<CloudLexicon::Parsed> CloudLexicon::parse(std::string_view text) {
  if (!text::isValidUtf8(text)) return std::nullopt;
  // Only LF ends a line: a CR stays in the line, so a CR LF pack fails at its header.
  const auto lines = text::split(text, '\n', false);
  if (lines.empty()) return std::nullopt;
  const auto header = text::split(lines[0], '\t', true);
  if (header.size() < 3 || header[0] != kMarker) return std::nullopt;
  if (header[1].empty() || text::parseInt(header[1]) != kFormatVersion) return std::nullopt;
  const auto version = text::parseInt(text::trimWhitespace(header[2]));
  if (!version || *version <= 0) return std::nullopt;

  Parsed parsed;
  parsed.version = *version;
  std::unordered_set<std::string> seen;
  for (size_t i = 1; i < lines.size(); ++i) {
    auto fields = text::split(lines[i], '\t', true);
    for (auto& f : fields) f = text::trimWhitespace(f);
    if (fields.size() < 2 || fields[1].empty()) continue;
    const std::string_view kind = fields[0];
    if (kind == "W" || kind == "R") {
      acceptWord(fields, kind == "R", parsed, seen);
    } else if (kind == "B") {
      if (text::characterCount(fields[1]) <= kMaxWordCharacters) {
        parsed.blocked.emplace(fields[1]);
      }
    } else if (kind == "P") {
      if (fields.size() < 3 || fields[2].empty()) continue;
      if (text::characterCount(fields[2]) > kMaxPhraseGlossCharacters) continue;
      if (text::characterCount(fields[1]) > kMaxPhraseCharacters) continue;
      parsed.phrases.emplace_back(std::string(fields[1]), std::string(fields[2]));
    }
  }
  return parsed;
}

CloudLexicon::CloudLexicon(int64_t version, std::vector<Word> words, GlossMap glosses,
                           WordSet blocked, std::shared_ptr<const GlossTable> phrases)
    : version_(version),
      words_(std::move(words)),
      blocked_(std::move(blocked)),
      phrases_(std::move(phrases)),
      glosses_(std::move(glosses)) {
  for (size_t i = 0; i < words_.size(); ++i) {
    const Word& word = words_[i];
    const std::string wordCode = code(word.syl);
    const auto index = static_cast<int64_t>(i);
    byCode_[wordCode].push_back(index);
    byAbbr_[abbreviation(word.syl)].push_back(index);
    byT9_[t9Key(wordCode)].push_back(index);
    auto [it, inserted] = weights_.try_emplace(word.w, word.weight);
    if (!inserted) it->second = std::max(it->second, word.weight);
  }
  sortedCodes_ = sortedKeys(byCode_);
  sortedAbbrs_ = sortedKeys(byAbbr_);
  sortedT9_ = sortedKeys(byT9_);
}

std::shared_ptr<const CloudLexicon> CloudLexicon::open(const std::filesystem::path& directory) {
  const auto wordsFile = directory / "words.tsv";
  // No pack installed is the usual case and says nothing.
  const auto text = ResourceLog::readText(wordsFile);
  if (!text) return nullptr;
  auto parsed = parse(*text);
  if (!parsed) {
    ResourceLog::refused(wordsFile, "its first line is not a word pack header of this format");
    return nullptr;
  }
  return std::make_shared<const CloudLexicon>(
      parsed->version, std::move(parsed->words), std::move(parsed->glosses),
      std::move(parsed->blocked), GlossTable::open(directory / "phrases.tsv"));
}

std::vector<CloudLexicon::Word> CloudLexicon::wordsAt(const StringMap<std::vector<int64_t>>& index,
                                                      std::string_view key) const {
  const auto it = index.find(key);
  if (it == index.end()) return {};
  std::vector<Word> out;
  out.reserve(it->second.size());
  for (int64_t i : it->second) out.push_back(words_[static_cast<size_t>(i)]);
  return out;
}

std::vector<CloudLexicon::Word> CloudLexicon::lookupCode(std::string_view code) const {
  return wordsAt(byCode_, code);
}

std::vector<CloudLexicon::Word> CloudLexicon::lookupAbbr(std::string_view abbr) const {
  return wordsAt(byAbbr_, abbr);
}

std::vector<CloudLexicon::Word> CloudLexicon::lookupT9(std::string_view t9) const {
  return wordsAt(byT9_, t9);
}

bool CloudLexicon::hasPrefix(std::span<const std::string> sorted, std::string_view prefix) {
  const auto it = std::lower_bound(sorted.begin(), sorted.end(), prefix,
                                   [](const std::string& a, std::string_view b) { return a < b; });
  return it != sorted.end() && it->starts_with(prefix);
}

std::optional<int64_t> CloudLexicon::weight(std::string_view word) const {
  const auto it = weights_.find(word);
  if (it == weights_.end()) return std::nullopt;
  return it->second;
}

std::optional<int64_t> CloudLexicon::weight(std::string_view word, std::string_view code) const {
  if (!weights_.contains(word)) return std::nullopt;
  const auto it = byCode_.find(code);
  if (it == byCode_.end()) return std::nullopt;
  for (int64_t i : it->second) {
    const Word& entry = words_[static_cast<size_t>(i)];
    if (entry.w == word) return entry.weight;
  }
  return std::nullopt;
}

std::optional<std::string> CloudLexicon::gloss(std::string_view word) const {
  const auto it = glosses_.find(word);
  if (it == glosses_.end()) return std::nullopt;
  return it->second;
}

std::string CloudLexicon::code(std::span<const std::string> syllables) {
  std::string out;
  for (const std::string& s : syllables) out += s;
  return out;
}

std::string CloudLexicon::abbreviation(std::span<const std::string> syllables) {
  std::string out;
  for (const std::string& s : syllables) {
    if (s.empty()) continue;
    // Pack syllables are ASCII; a word built elsewhere contributes its whole first character.
    if (static_cast<unsigned char>(s[0]) < 0x80) {
      out += s[0];
    } else {
      out += text::characterPrefix(s, 1);
    }
  }
  return out;
}

std::string CloudLexicon::t9Key(std::string_view code) {
  const bool ascii = std::all_of(code.begin(), code.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string out;
  if (ascii) {
    out.reserve(code.size());
    for (char c : code) out += keypadDigit(c);
    return out;
  }
  for (const std::string& c : text::characters(code)) out += keypadDigit(c.size() == 1 ? c[0] : 0);
  return out;
}

bool CloudLexicon::isHan(std::string_view text) {
  for (char32_t c : text::scalars(text)) {
    if (c < 0x3400 || c > 0x9FFF) return false;
  }
  return true;
}

std::filesystem::path CloudLexicon::directory(const std::filesystem::path& userLexiconFile) {
  return userLexiconFile.parent_path() / std::string(CloudLexiconInfo::kDirectoryName);
}

int64_t CloudLexicon::installedVersion(const std::filesystem::path& folder) {
  return CloudLexiconInfo::installedVersion(folder);
}

}  // namespace torvik
